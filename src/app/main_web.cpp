// zozu-velko in the browser: puts the game on the page and returns; the page's event loop runs it
// from then on, for as long as the page is open.
#include <exception>

#include "app/game_session.h"
#include "web/web_backend.h"

int main() {
  try {
    // The page's callbacks use the session for as long as the page lives, past main's return.
    auto* session = new zv::GameSession;
    // The page keeps nothing of the config; the tab's icon is the favicon beside the page.
    const zv::platform::WindowConfig config = zv::gameWindow(session->form(), 32);
    zv::web::runPage(config, *session);
    return 0;
  } catch (const std::exception& e) {
    zv::web::reportError(e.what());
    return 1;
  }
}
