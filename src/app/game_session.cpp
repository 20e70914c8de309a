// GameSession: runs each handler, then redraws only what the handler changed.
#include "app/game_session.h"

namespace zv {

GameSession::GameSession()
    : pictures_(PictureCatalogue::fromEmbeddedFiles()),
      renderer_(pictures_),
      frame_(Form1::ClientWidth, Form1::ClientHeight) {
  renderer_.drawAll(form_, frame_);
  changed_.push_back(frame_.bounds());
}

void GameSession::onCharacter(std::uint16_t code) {
  // Taken before the handler runs, because repaintSince() finds a change only by comparing this
  // snapshot with the form afterwards.
  const SceneAppearance before = appearanceOf(form_);
  form_.OnKeyPress(code);
  repaintSince(before);
}

void GameSession::onTick() {
  const SceneAppearance before = appearanceOf(form_);
  form_.OnTick();
  repaintSince(before);
}

void GameSession::onResize(int width, int height) {
  frame_.resize(width, height);
  renderer_.drawAll(form_, frame_);
  // Replaces the pending areas instead of adding to them: they were clipped to the old size, could
  // reach outside a smaller frame, and the full bounds cover them.
  changed_.assign(1, frame_.bounds());
}

std::vector<Rect> GameSession::takeChangedAreas() {
  std::vector<Rect> out;
  // The swap leaves changed_ empty, so an area is handed out once.
  out.swap(changed_);
  return out;
}

void GameSession::repaintSince(const SceneAppearance& before) {
  for (const Rect& area : changedAreas(before, appearanceOf(form_), frame_.bounds())) {
    renderer_.draw(form_, frame_, area);
    changed_.push_back(area);
  }
}

}  // namespace zv
