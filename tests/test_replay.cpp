// The replay driver: each command, the state report, shots, and the errors for bad scripts.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pictures/bmp.h"
#include "render_fixture.h"
#include "replay/replay.h"

namespace zv {
namespace {

struct ReplayRun {
  int code;
  std::string out;
  std::string err;
};

ReplayRun replay(const std::string& script) {
  std::istringstream in(script);
  std::ostringstream out, err;
  const int code = runReplay(in, out, err, testing::renderer());
  return {code, out.str(), err.str()};
}

TEST(Replay, StateReportAtStart) {
  const ReplayRun r = replay("state\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(
      r.out,
      "{\"tag\":\"03\",\"picture\":\"picR3\",\"left\":64,\"top\":224,\"width\":26,\"height\":40,"
      "\"xSpeed\":0,\"ySpeed\":0,\"canJump\":true,\"ring\":{\"visible\":false,\"left\":336,\"top\":"
      "72}}\n");
  EXPECT_EQ(r.err, "");
}

TEST(Replay, CommandsDriveTheSameLogic) {
  struct Case {
    const char* script;
    const char* contains;
  };
  const Case cases[] = {
      {"type 666\ntick 3\nstate\n", "\"left\":70,\"top\":224"},
      {"# a glide\n\ntype  \ntick 8\nstate\n",
       "\"tag\":\"03\",\"picture\":\"picR0\",\"left\":64,\"top\":188"},
      {"key 54\nstate\n", "\"tag\":\"05\",\"picture\":\"picR5\""},
      {"key 71\nkey 0\nkey 65535\nstate\n", "\"tag\":\"03\",\"picture\":\"picR3\""},
      {"type 2\nstate\n", "\"canJump\":false"},
      {"type 6666666666666666666666\ntick\nstate\n",
       "\"xSpeed\":20,\"ySpeed\":0,\"canJump\":true,\"ring\":{\"visible\":true,\"left\":83,\"top\":"
       "216}"},
      {"type 6\ntick 0\nstate\n", "\"xSpeed\":1"},
      {"type 4\r\ntick 100000000\r\nstate\r\n", "\"tag\":\"13\",\"picture\":\"picL3\",\"left\":63"},
      {"type \xd9\xa6\xf0\x9f\x98\x80G\nstate\n",
       "\"tag\":\"03\""},  // Arabic six, emoji: no commands
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const ReplayRun r = replay(c.script);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(c.contains), std::string::npos) << r.out;
  }
}

TEST(Replay, BadLinesStopTheScriptWithTheirLineNumber) {
  struct Case {
    const char* script;
    const char* error;
  };
  const Case cases[] = {
      {"jump\n", "zozu-replay: line 1: unknown command 'jump'\n"},
      {"state\n\nTick\n", "zozu-replay: line 3: unknown command 'Tick'\n"},
      {"key\n", "zozu-replay: line 1: key needs a code from 0 to 65535\n"},
      {"key 65536\n",
       "zozu-replay: line 1: key code must be a whole number from 0 to 65535, not '65536'\n"},
      {"key -1\n",
       "zozu-replay: line 1: key code must be a whole number from 0 to 65535, not '-1'\n"},
      {"key 5x\n",
       "zozu-replay: line 1: key code must be a whole number from 0 to 65535, not '5x'\n"},
      {"tick 100000001\n",
       "zozu-replay: line 1: tick count must be a whole number from 0 to 100000000, not "
       "'100000001'\n"},
      {"tick \n",
       "zozu-replay: line 1: tick count must be a whole number from 0 to 100000000, not ''\n"},
      {"tick 1 2\n",
       "zozu-replay: line 1: tick count must be a whole number from 0 to 100000000, not '1 2'\n"},
      {"tick 99999999999999999999\n",
       "zozu-replay: line 1: tick count must be a whole number from 0 to 100000000, not "
       "'99999999999999999999'\n"},
      {"state now\n", "zozu-replay: line 1: state takes no argument\n"},
      {"type\n", "zozu-replay: line 1: type needs a space and the text to type\n"},
      {"type \xff\n", "zozu-replay: line 1: type text is not valid UTF-8\n"},
      {"shot\n", "zozu-replay: line 1: shot needs a file name\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const ReplayRun r = replay(c.script);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, c.error);
  }
  // What ran before the bad line stays, and nothing after it runs.
  const ReplayRun r = replay("type 6\nstate\nbogus\ntype 6\nstate\n");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
  EXPECT_NE(r.out.find("\"xSpeed\":1"), std::string::npos);
}

// A scratch folder for the files a test writes, removed afterwards even when the test fails.
class ReplayFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = std::filesystem::temp_directory_path() /
          ("zv-replay-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // The bytes of a file the replay wrote.
  static std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  std::filesystem::path dir;
};

TEST_F(ReplayFiles, ShotWritesTheRenderedClientArea) {
  const auto file = dir / "a shot.bmp";
  const ReplayRun r = replay("type 6 \ntick 2\nshot " + file.string() + "\n");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<std::uint8_t> bytes = readFile(file);
  const BmpDecodeResult shot = decodeBmp(bytes);
  ASSERT_TRUE(shot.ok) << shot.error;
  Form1 form;
  form.OnKeyPress(u'6');
  form.OnKeyPress(u' ');
  form.OnTick();
  form.OnTick();
  const Framebuffer expected = testing::render(form);
  EXPECT_EQ(shot.picture.width, 493);
  EXPECT_EQ(shot.picture.height, 390);
  EXPECT_EQ(shot.picture.pixels, expected.pixels());
  EXPECT_EQ(bytes.size(), 54 + bmpRowSize(493) * 390);

  const ReplayRun bad = replay("state\nshot " + (dir / "missing" / "x.bmp").string() + "\n");
  EXPECT_EQ(bad.code, 2);
  EXPECT_EQ(bad.err.rfind("zozu-replay: line 2: cannot write ", 0), 0u) << bad.err;
}

// Ten hours of holding "6" (two repeats a tick): the place is exact and the far-away character
// is simply not drawn.
TEST_F(ReplayFiles, HoursOfWalkingOneWay) {
  constexpr std::int64_t kTicks = 400'000;  // 10 h at 90 ms
  std::string script;
  script.reserve(static_cast<std::size_t>(kTicks) * 12);
  for (std::int64_t i = 0; i < kTicks; ++i) script += "type 66\ntick\n";
  script += "state\nshot " + (dir / "far.bmp").string() + "\n";
  const ReplayRun r = replay(script);
  ASSERT_EQ(r.code, 0) << r.err;
  // Speeds 2, 3, ..., 21 for the first 20 ticks, then 21 on every tick.
  const std::int64_t left = 64 + (2 + 21) * 20 / 2 + 21 * (kTicks - 20);
  EXPECT_NE(r.out.find("\"left\":" + std::to_string(left) + ","), std::string::npos) << r.out;
  const BmpDecodeResult shot = decodeBmp(readFile(dir / "far.bmp"));
  ASSERT_TRUE(shot.ok);
  Form1 empty;
  empty.U().Visible = false;
  EXPECT_EQ(shot.picture.pixels, testing::render(empty).pixels());
}

// The program itself: script from a file argument or standard input, usage errors.
TEST_F(ReplayFiles, ProgramArguments) {
#ifndef ZV_REPLAY
  GTEST_SKIP() << "zozu-replay is not built for this target (a cross build)";
#else
  const auto script = dir / "s.txt";
  std::ofstream(script) << "type 6\nstate\n";
  auto run = [&](const std::string& args) {
    const std::string cmd = std::string(ZV_REPLAY) + " " + args + " >" + (dir / "out").string() +
                            " 2>" + (dir / "err").string();
    const int status = std::system(cmd.c_str());
    std::ifstream out(dir / "out"), err(dir / "err");
    std::stringstream o, e;
    o << out.rdbuf();
    e << err.rdbuf();
    return ReplayRun{WEXITSTATUS(status), o.str(), e.str()};
  };
  const ReplayRun fromFile = run("'" + script.string() + "'");
  EXPECT_EQ(fromFile.code, 0);
  EXPECT_NE(fromFile.out.find("\"tag\":\"05\""), std::string::npos);
  const ReplayRun fromStdin = run("< '" + script.string() + "'");
  EXPECT_EQ(fromStdin.out, fromFile.out);
  const ReplayRun missing = run("'" + (dir / "none.txt").string() + "'");
  EXPECT_EQ(missing.code, 2);
  EXPECT_NE(missing.err.find("cannot open"), std::string::npos);
  EXPECT_EQ(run("a b").code, 2);
#endif
}

}  // namespace
}  // namespace zv
