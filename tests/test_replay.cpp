// The replay driver: each command, the state report, shots, and the errors for bad scripts.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pictures/bmp.h"
#include "render_fixture.h"
#include "replay/replay.h"

#ifdef ZV_REPLAY  // the program's own cases run it as a process of this system
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

extern char** environ;
#endif

namespace zv {

// Failures name the exit code by its number.
void PrintTo(ReplayExit code, std::ostream* os) {
  *os << static_cast<int>(code);
}

namespace {

struct ReplayRun {
  ReplayExit code;
  std::string out;
  std::string err;
};

ReplayRun replay(const std::string& script) {
  std::istringstream in(script);
  std::ostringstream out, err;
  const ReplayExit code = runReplay(in, out, err, testing::renderer());
  return {code, out.str(), err.str()};
}

TEST(Replay, StateReportAtStart) {
  const ReplayRun r = replay("state\n");
  EXPECT_EQ(r.code, ReplayExit::Done);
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
      {"\r\n# CR LF\r\ntype 6\r\nstate\r", "\"tag\":\"05\""},  // the last CR LF cut at its LF
      {"\xef\xbb\xbftype 6\nstate\n", "\"tag\":\"05\""},       // a byte-order mark is skipped
      {"type \xd9\xa6\xf0\x9f\x98\x80G\nstate\n",
       "\"tag\":\"03\""},  // Arabic six, emoji: no commands
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const ReplayRun r = replay(c.script);
    EXPECT_EQ(r.code, ReplayExit::Done) << r.err;
    EXPECT_NE(r.out.find(c.contains), std::string::npos) << r.out;
  }
}

// `text` `n` times over.
std::string repeated(std::string_view text, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += text;
  return s;
}

TEST(Replay, BadLinesStopTheScriptWithTheirLineNumber) {
  struct Case {
    std::string script;
    std::string error;
  };
  const std::string forty9s(40, '9');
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
      {"type \xc0\xb6\n", "zozu-replay: line 1: type text is not valid UTF-8\n"},
      {"shot\n", "zozu-replay: line 1: shot needs a file name\n"},
      {std::string("shot a\0b.bmp\n", 13),
       "zozu-replay: line 1: a file name cannot hold a NUL byte: 'a\\x00b.bmp'\n"},
      // Lines end with LF or CR LF: a lone carriage return ends none, and is refused rather than
      // run as part of one long line (a comment or a "type" text, say).
      {"type 6\rtick 3\rstate\r",
       "zozu-replay: line 1: a carriage return inside the line: lines end with LF or CR LF, not "
       "with CR alone\n"},
      {"state\n# a comment\rtype 6\n",
       "zozu-replay: line 2: a carriage return inside the line: lines end with LF or CR LF, not "
       "with CR alone\n"},
      {"state\r\n\r\r\n",
       "zozu-replay: line 2: a carriage return inside the line: lines end with LF or CR LF, not "
       "with CR alone\n"},
      // A byte-order mark is skipped at the start of a script only, and only once.
      {"state\n\xef\xbb\xbfstate\n", "zozu-replay: line 2: unknown command '\xef\xbb\xbfstate'\n"},
      {"\xef\xbb\xbf\xef\xbb\xbfstate\n",
       "zozu-replay: line 1: unknown command '\xef\xbb\xbfstate'\n"},
      // An error quotes at most 40 bytes of what it refuses, never a split UTF-8 sequence.
      {"key " + forty9s + "\n",
       "zozu-replay: line 1: key code must be a whole number from 0 to 65535, not '" + forty9s +
           "'\n"},
      {"key " + forty9s + "9\n",
       "zozu-replay: line 1: key code must be a whole number from 0 to 65535, not '" + forty9s +
           "'...\n"},
      {"tick " + std::string(1 << 20, '9') + "\n",
       "zozu-replay: line 1: tick count must be a whole number from 0 to 100000000, not '" +
           forty9s + "'...\n"},
      {std::string(39, 'a') + "\xc3\xa9\n",
       "zozu-replay: line 1: unknown command '" + std::string(39, 'a') + "'...\n"},
      {std::string(1 << 20, 'x'),
       "zozu-replay: line 1: unknown command '" + std::string(40, 'x') + "'...\n"},
      // What a quote shows never drives the terminal: control characters (C0, DEL and C1) and
      // bytes that are not UTF-8 are escaped, and so is the backslash that starts an escape.
      {"key \x1b]0;title\x07\x1b[2J\n",
       "zozu-replay: line 1: key code must be a whole number from 0 to 65535, not "
       "'\\x1b]0;title\\x07\\x1b[2J'\n"},
      {std::string("jump\0now", 8) + "\n", "zozu-replay: line 1: unknown command 'jump\\x00now'\n"},
      {"tick \x7f\t\\x1b\n",
       "zozu-replay: line 1: tick count must be a whole number from 0 to 100000000, not "
       "'\\x7f\\x09\\\\x1b'\n"},
      {"key \xc2\x9b"
       "31m\xc2\xa0\n",  // C1 CSI in UTF-8; a no-break space is no control
       "zozu-replay: line 1: key code must be a whole number from 0 to 65535, not "
       "'\\xc2\\x9b31m\xc2\xa0'\n"},
      {"key \x9b"
       "31m\xff\xc3\n",
       "zozu-replay: line 1: key code must be a whole number from 0 to 65535, not "
       "'\\x9b31m\\xff\\xc3'\n"},
      {"\xc3\xa9t\xc3\xa9\xe2\x80\xa6\n",
       "zozu-replay: line 1: unknown command '\xc3\xa9t\xc3\xa9\xe2\x80\xa6'\n"},
      // The 40 bytes are bytes of the line, whatever their escapes take.
      {"key " + std::string(41, '\x1b') + "\n",
       "zozu-replay: line 1: key code must be a whole number from 0 to 65535, not '" +
           repeated("\\x1b", 40) + "'...\n"},
      {"key " + std::string(41, '\x80') + "\n",
       "zozu-replay: line 1: key code must be a whole number from 0 to 65535, not '" +
           repeated("\\x80", 40) + "'...\n"},
      {std::string(39, 'a') + "\xc2\x9b\n",
       "zozu-replay: line 1: unknown command '" + std::string(39, 'a') + "'...\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(quotedForError(c.script, 60));
    const ReplayRun r = replay(c.script);
    EXPECT_EQ(r.code, ReplayExit::BadInput);
    EXPECT_EQ(r.err, c.error);
  }
  // What ran before the bad line stays, and nothing after it runs.
  const ReplayRun r = replay("type 6\nstate\nbogus\ntype 6\nstate\n");
  EXPECT_EQ(r.code, ReplayExit::BadInput);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
  EXPECT_NE(r.out.find("\"xSpeed\":1"), std::string::npos);
}

// A stream buffer that fails: writes are refused, or reading fails after the given text.
class FailingBuffer : public std::streambuf {
 public:
  explicit FailingBuffer(std::string readable = {}) : text_(std::move(readable)) {
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }

 protected:
  int_type overflow(int_type) override { return traits_type::eof(); }
  int sync() override { return -1; }
  // What a read error looks like from the standard library's file buffers.
  int_type underflow() override { throw std::ios_base::failure("read error"); }

 private:
  std::string text_;
};

// Output that cannot be written is an error of its own (exit 1), and nothing after it runs.
TEST(Replay, OutputThatCannotBeWrittenFailsTheRun) {
  struct Case {
    const char* script;
    int shotsTaken;
  };
  const Case cases[] = {
      {"state\n", 0},
      {"type 6\ntick\n", 0},  // nothing to write, yet the flush at the end fails
      {"state\nshot a.bmp\n", 0},
      {"shot a.bmp\nstate\nshot b.bmp\n", 1},
      {"type 6\nbogus\n", 0},  // the bad line's report flushes first: the output error wins
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::istringstream in(c.script);
    FailingBuffer sink;
    std::ostream out(&sink);
    std::ostringstream err;
    int shots = 0;
    const ReplayExit code =
        runReplay(in, out, err, testing::renderer(), [&](const std::string&, const Framebuffer&) {
          ++shots;
          return std::string();
        });
    const std::string said = err.str();
    EXPECT_EQ(code, ReplayExit::Failed);
    EXPECT_EQ(said.rfind("zozu-replay: cannot write the output", 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(shots, c.shotsTaken);
  }
}

// An output that keeps what it was given until a flush delivers it, as a pipe's writer does.
class DeliveringBuffer : public std::streambuf {
 public:
  DeliveringBuffer() { setp(buffer_, buffer_ + sizeof buffer_); }
  const std::string& delivered() const { return delivered_; }

 protected:
  int_type overflow(int_type c) override {
    sync();
    if (!traits_type::eq_int_type(c, traits_type::eof())) sputc(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  int sync() override {
    delivered_.append(pbase(), pptr());
    setp(buffer_, buffer_ + sizeof buffer_);
    return 0;
  }

 private:
  char buffer_[4096];
  std::string delivered_;
};

// A script that arrives one line per read, as from a driver that waits for each answer; each
// read notes how many answers had been delivered by then.
class LineAtATime : public std::streambuf {
 public:
  LineAtATime(std::vector<std::string> lines, const DeliveringBuffer& out)
      : lines_(std::move(lines)), out_(out) {}
  std::vector<long> answersAtEachRead;

 protected:
  int_type underflow() override {
    const std::string& d = out_.delivered();
    answersAtEachRead.push_back(std::count(d.begin(), d.end(), '\n'));
    if (next_ == lines_.size()) return traits_type::eof();
    std::string& line = lines_[next_++];
    setg(line.data(), line.data(), line.data() + line.size());
    return traits_type::to_int_type(line.front());
  }

 private:
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
  const DeliveringBuffer& out_;
};

// Answered each line, every state line is delivered before the next line is read; buffered, the
// answers come at the end.
TEST(Replay, AnswersReachTheOutputAsAsked) {
  struct Case {
    Answers answers;
    std::vector<long> answersAtEachRead;  // reads of "state", "tick", "state", "type 6", the end
  };
  const Case cases[] = {
      {Answers::EachLine, {0, 1, 1, 2, 2}},
      {Answers::Buffered, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answers));
    DeliveringBuffer sink;
    LineAtATime script({"state\n", "tick\n", "state\n", "type 6\n"}, sink);
    std::istream in(&script);
    std::ostream out(&sink);
    std::ostringstream err;
    EXPECT_EQ(runReplay(in, out, err, testing::renderer(), writeShotFile, c.answers),
              ReplayExit::Done);
    EXPECT_EQ(script.answersAtEachRead, c.answersAtEachRead);
    EXPECT_EQ(std::count(sink.delivered().begin(), sink.delivered().end(), '\n'), 2);
  }
}

// A script that fails to be read is not a short script that ran to its end.
TEST(Replay, ScriptThatCannotBeReadFailsTheRun) {
  FailingBuffer broken("type 6\nstate\n");
  std::istream in(&broken);
  std::ostringstream out, err;
  EXPECT_EQ(runReplay(in, out, err, testing::renderer()), ReplayExit::BadInput);
  EXPECT_NE(out.str().find("\"tag\":\"05\""), std::string::npos) << out.str();
  EXPECT_EQ(err.str(), "zozu-replay: cannot read the script after line 2\n");

#ifndef __EMSCRIPTEN__  // node's in-memory file system reads a directory as an empty file
  std::ifstream directory(std::filesystem::temp_directory_path());
  std::ostringstream out2, err2;
  EXPECT_EQ(runReplay(directory, out2, err2, testing::renderer()), ReplayExit::BadInput);
  EXPECT_EQ(err2.str(), "zozu-replay: cannot read the script after line 0: Is a directory\n");
#endif
}

// Shots go to the writer given: the frame is the rendered client area, its errors are reported.
TEST(Replay, ShotsGoToTheWriterGiven) {
  std::vector<std::pair<std::string, std::vector<Rgb>>> taken;
  auto writer = [&](const std::string& file, const Framebuffer& frame) -> std::string {
    if (file.starts_with("fail")) return "the disk is on fire";
    taken.emplace_back(file, frame.pixels());
    return {};
  };
  std::istringstream in("type 6\nshot one\ntick\nshot two words\nshot fail.bmp\nshot three\n");
  std::ostringstream out, err;
  EXPECT_EQ(runReplay(in, out, err, testing::renderer(), writer), ReplayExit::BadInput);
  EXPECT_EQ(err.str(), "zozu-replay: line 5: cannot write 'fail.bmp': the disk is on fire\n");
  ASSERT_EQ(taken.size(), 2u);
  Form1 form;
  form.OnKeyPress(u'6');
  EXPECT_EQ(taken[0].first, "one");
  EXPECT_EQ(taken[0].second, testing::render(form).pixels());
  form.OnTick();
  EXPECT_EQ(taken[1].first, "two words");
  EXPECT_EQ(taken[1].second, testing::render(form).pixels());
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
  ASSERT_EQ(r.code, ReplayExit::Done) << r.err;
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
  EXPECT_EQ(bad.code, ReplayExit::BadInput);
  EXPECT_EQ(bad.err.rfind("zozu-replay: line 2: cannot write ", 0), 0u) << bad.err;

  // A name with a NUL byte is refused whole, never written under the name cut at the NUL.
  const ReplayRun cut = replay("shot " + (dir / "a").string() + std::string("\0b.bmp\n", 7));
  EXPECT_EQ(cut.code, ReplayExit::BadInput);
  EXPECT_EQ(cut.err.rfind("zozu-replay: line 1: a file name cannot hold a NUL byte: ", 0), 0u)
      << cut.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "a"));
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
  ASSERT_EQ(r.code, ReplayExit::Done) << r.err;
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
    return ReplayRun{static_cast<ReplayExit>(WEXITSTATUS(status)), o.str(), e.str()};
  };
  const ReplayRun fromFile = run("'" + script.string() + "'");
  EXPECT_EQ(fromFile.code, ReplayExit::Done);
  EXPECT_NE(fromFile.out.find("\"tag\":\"05\""), std::string::npos);
  for (const char* fromStdin : {"", "-"}) {  // "-" names standard input
    SCOPED_TRACE(fromStdin);
    const ReplayRun r = run(std::string(fromStdin) + " < '" + script.string() + "'");
    EXPECT_EQ(r.code, ReplayExit::Done);
    EXPECT_EQ(r.out, fromFile.out);
    EXPECT_EQ(r.err, "");
  }
  // A script that cannot be opened is named, quoted as the errors of a script quote.
  const ReplayRun missing = run("'" + (dir / "none.txt").string() + "'");
  EXPECT_EQ(missing.code, ReplayExit::BadInput);
  EXPECT_EQ(missing.err, "zozu-replay: cannot open '" + (dir / "none.txt").string() +
                             "': No such file or directory\n");
  const ReplayRun control = run("\"$(printf '\\033[2J')\"");
  EXPECT_EQ(control.err, "zozu-replay: cannot open '\\x1b[2J': No such file or directory\n");
  // --help and --version answer on standard output, as GNU programs do, and run nothing.
  const ReplayRun help = run("--help < '" + script.string() + "'");
  EXPECT_EQ(help.code, ReplayExit::Done);
  EXPECT_EQ(help.out.rfind("usage: zozu-replay [SCRIPT | -]", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  const ReplayRun version = run("--version < '" + script.string() + "'");
  EXPECT_EQ(version.code, ReplayExit::Done);
  EXPECT_EQ(version.out, std::string("zozu-replay (Zozu Velko!) ") + ZV_VERSION + "\n");
  EXPECT_EQ(version.err, "");
  // Anything else wrong with the arguments gets the usage line, and runs nothing.
  for (const char* args : {"a b", "-x", "--help=1", "--help s.txt", "-- s.txt", "- -"}) {
    SCOPED_TRACE(args);
    const ReplayRun r = run(std::string(args) + " < '" + script.string() + "'");
    EXPECT_EQ(r.code, ReplayExit::BadInput);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "usage: zozu-replay [SCRIPT | -]   (without one, or with -, the script is read "
              "from standard input)\n");
  }

  // Failures of the program's own input and output, with its exit status and message.
  struct Case {
    std::string shell;
    ReplayExit code;
    const char* err;
  };
  const std::string replay = std::string(ZV_REPLAY) + " '" + script.string() + "'";
  const Case cases[] = {
      {replay + " >/dev/full", ReplayExit::Failed,
       "zozu-replay: cannot write the output: No space left on device\n"},
      {replay + " >&-", ReplayExit::Failed,
       "zozu-replay: cannot write the output: Bad file descriptor\n"},
      {std::string(ZV_REPLAY) + " <'" + script.string() + "' >/dev/full", ReplayExit::Failed,
       "zozu-replay: cannot write the output: No space left on device\n"},
      {std::string(ZV_REPLAY) + " '" + dir.string() + "'", ReplayExit::BadInput,
       "zozu-replay: cannot read the script after line 0: Is a directory\n"},
      {std::string(ZV_REPLAY) + " <'" + dir.string() + "'", ReplayExit::BadInput,
       "zozu-replay: cannot read the script after line 0: Is a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shell);
    const std::string cmd = "(" + c.shell + ") 2>'" + (dir / "err").string() + "'";
    const int status = std::system(cmd.c_str());
    std::ifstream errFile(dir / "err");
    std::stringstream e;
    e << errFile.rdbuf();
    EXPECT_EQ(static_cast<ReplayExit>(WEXITSTATUS(status)), c.code);
    EXPECT_EQ(e.str(), c.err);
  }
#endif
}

#ifdef ZV_REPLAY
// zozu-replay as a driver sees it: the script written line by line on `script`, the answers read
// from `answers`. The process is killed if a case leaves it running.
class RunningReplay {
 public:
  // Starts zozu-replay with `args`, standard input from `stdinFd` (closed here), standard output
  // on a pipe that readLine reads, standard error to `errFile`. `script` is where write writes
  // (the descriptors the test holds are close-on-exec, so the replay holds no write end).
  RunningReplay(const std::vector<std::string>& args, int stdinFd, int script,
                const std::filesystem::path& errFile)
      : script_(script) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    answers_ = out[0];
    std::vector<char*> argv{const_cast<char*>(ZV_REPLAY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    const int spawned = posix_spawn(&pid_, ZV_REPLAY, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(stdinFd);
    if (spawned != 0) throw std::runtime_error("posix_spawn failed");
  }
  RunningReplay(const RunningReplay&) = delete;
  RunningReplay& operator=(const RunningReplay&) = delete;
  ~RunningReplay() {
    if (script_ >= 0) ::close(script_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(answers_);
  }

  // Writes `text` on the script; false if it could not (the replay is gone).
  bool write(std::string_view text) {
    return ::write(script_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  // Ends the script: the replay sees the end of its input.
  void closeScript() {
    ::close(script_);
    script_ = -1;
  }
  // The next line of output ("" and false on its end), waiting at most `patience`: a driver
  // that got no answer in that time would wait for ever.
  std::optional<std::string> readLine(std::chrono::seconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
      const std::size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{answers_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
        return std::nullopt;
      char buffer[4096];
      const ssize_t n = ::read(answers_, buffer, sizeof buffer);
      if (n <= 0) return pending_.empty() ? std::optional<std::string>("") : std::nullopt;
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // The exit status, once the process has ended.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int script_;
  int answers_ = -1;
  std::string pending_;
};
#endif

// A driver that writes a line and waits for its answer before writing the next gets each answer
// at once, however the script reaches the program: a FIFO named as the script, /dev/stdin or
// standard input itself on a pipe, or a terminal.
TEST_F(ReplayFiles, ProgramAnswersEachLineOfAPipeAtOnce) {
#ifndef ZV_REPLAY
  GTEST_SKIP() << "zozu-replay is not built for this target (a cross build)";
#else
  enum class Source { Fifo, Pipe, Terminal };  // Fifo: named as the argument; else on stdin
  struct Case {
    const char* what;
    Source source;
    std::vector<std::string> args;
  };
  const std::string fifo = (dir / "script.fifo").string();
  const Case cases[] = {
      {"a FIFO named as the script", Source::Fifo, {fifo}},
      {"/dev/stdin on a pipe", Source::Pipe, {"/dev/stdin"}},
      {"standard input on a pipe", Source::Pipe, {}},
      {"- on a pipe", Source::Pipe, {"-"}},
      {"standard input on a terminal", Source::Terminal, {}},
  };
  struct Step {
    const char* lines;
    const char* answer;  // a part of the state line the last line asks for
  };
  const Step steps[] = {
      {"type 6\nstate\n", "\"tag\":\"05\",\"picture\":\"picR5\",\"left\":64,"},
      {"tick\n# a comment\nstate\n", "\"tag\":\"03\",\"picture\":\"picR3\",\"left\":65,"},
      {"type 4\nstate\n", "\"tag\":\"15\",\"picture\":\"picL5\",\"left\":65,"},
  };
  constexpr std::chrono::seconds kPatience{20};
  // A replay that dies early must fail the case, not end the test by SIGPIPE.
  struct IgnorePipe {
    void (*was)(int) = std::signal(SIGPIPE, SIG_IGN);
    ~IgnorePipe() { std::signal(SIGPIPE, was); }
  } ignorePipe;
  // One case; an assertion that fails ends the case, not the test.
  auto drive = [&](const Case& c) {
    int stdinFd = -1, script = -1;
    if (c.source == Source::Fifo) {
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
      // Open for reading and writing (Linux allows it on a FIFO): never blocks, and the replay's
      // own open finds a writer there at once.
      script = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
      stdinFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    } else if (c.source == Source::Pipe) {
      int p[2];
      ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
      stdinFd = p[0];
      script = p[1];
    } else {
      // A pseudo-terminal in its usual line mode: the test types on its master side.
      script = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      ASSERT_GE(script, 0);
      ASSERT_EQ(::grantpt(script), 0);
      ASSERT_EQ(::unlockpt(script), 0);
      stdinFd = ::open(::ptsname(script), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ASSERT_GE(script, 0);
    ASSERT_GE(stdinFd, 0);
    RunningReplay replay(c.args, stdinFd, script, dir / "err");
    for (const Step& step : steps) {
      SCOPED_TRACE(step.lines);
      ASSERT_TRUE(replay.write(step.lines));
      const std::optional<std::string> line = replay.readLine(kPatience);
      ASSERT_TRUE(line.has_value()) << "no answer within " << kPatience.count() << " s";
      EXPECT_NE(line->find(step.answer), std::string::npos) << *line;
    }
    // The end of the script: Ctrl-D at the start of a line on a terminal (whose master must stay
    // open until the replay has read it: a closed master hangs the terminal up), else the close.
    if (c.source == Source::Terminal) {
      ASSERT_TRUE(replay.write("\x04"));
    } else {
      replay.closeScript();
    }
    EXPECT_EQ(replay.readLine(kPatience), std::optional<std::string>(""));  // the end, no more
    EXPECT_EQ(replay.wait(), static_cast<int>(ReplayExit::Done))
        << std::ifstream(dir / "err").rdbuf();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drive(c);
    std::filesystem::remove(fifo);
  }
#endif
}

}  // namespace
}  // namespace zv
