// The character's invariants: what must hold of U, the speeds and the ring after every event.
// The handler tests (test_form1_handlers.cpp) and the play fuzzer (fuzz/fuzz_play.cpp) both
// check these after each key and tick, so the rules are written once, here.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "game/form1.h"

namespace zv::checks {

// The ten tags the handlers can reach: a facing digit ('0' right, '1' left), then a pose digit
// ('0' ball, '1' stride B, '3' standing, '4' stance, '5' stride A).
inline constexpr std::array<std::string_view, 10> kReachableTags{"03", "05", "01", "00", "04",
                                                                 "13", "15", "11", "10", "14"};

// Whether U may show the ball instead of the frame its tag names: a jump key shows the ball and
// keeps the tag, and the ball stays until an event shows a pose again (a walk key from rest,
// "2", "e", or a tick that changes the tag). Fed every event, in order.
class BallWatch {
 public:
  // After OnKeyPress(code); `wasAtRest`: xSpeed was 0 before it.
  void key(std::uint16_t code, bool wasAtRest) {
    if (code == u' ' || code == u'g') ballMayShow_ = true;
    if (code == u'2' || code == u'e' || ((code == u'6' || code == u'4') && wasAtRest))
      ballMayShow_ = false;
  }
  // After OnTick(); `tagChanged`: U's tag differs from before it.
  void tick(bool tagChanged) {
    if (tagChanged) ballMayShow_ = false;
  }
  bool ballMayShow() const { return ballMayShow_; }

 private:
  bool ballMayShow_ = false;
};

// The picture of frame `pose` of the set that `facing` names: imgPlayR for '0', imgPlayL for '1'.
inline PictureId framePicture(const Form1& form, char facing, int pose) {
  return (facing == '0' ? form.imgPlayR(pose) : form.imgPlayL(pose)).Picture;
}

// What holds after every event. Empty when all of it does, else the first rule broken.
inline std::string_view characterFault(const Form1& form, bool ballMayShow) {
  const SceneObject& u = form.U();
  if (std::find(kReachableTags.begin(), kReachableTags.end(), u.Tag) == kReachableTags.end())
    return "U's tag is not one of the ten poses";
  const char facing = u.Tag.front();
  const char pose = u.Tag.back();
  if (form.xSpeed < -21 || form.xSpeed > 21) return "xSpeed outside -21..21";
  if (form.ySpeed < -8 || form.ySpeed > 8) return "ySpeed outside -8..8";
  if (form.xSpeed > 0 && facing != '0') return "moving right while facing left";
  if (form.xSpeed < 0 && facing != '1') return "moving left while facing right";
  if (form.xSpeed != 0 && (pose == '3' || pose == '4'))
    return "standing or stance pose while xSpeed is not 0";
  const PictureId tagFrame = framePicture(form, facing, pose - '0');
  const PictureId ball = framePicture(form, facing, 0);
  if (u.Picture != tagFrame && !(ballMayShow && u.Picture == ball))
    return ballMayShow ? "U's picture is neither its tag's frame nor the ball after a jump key"
                       : "U's picture is not the frame its tag names";
  if (u.width != pictureInfo(u.Picture).width || u.height != pictureInfo(u.Picture).height)
    return "U's size is not its picture's size";
  if (!u.Visible) return "U is hidden";
  // Only a tick moves U or the ring, and it places a shown ring by U: keys leave both alone.
  const SceneObject& ring = form.shpWarp();
  if (ring.Visible && (ring.Left != u.Left - 2 || ring.Top != u.Top - 8))
    return "the ring is shown but not 2 px left of and 8 px above the character";
  return {};
}

// What holds right after a tick, beyond characterFault: the ring shows exactly at top speed
// (|xSpeed| 20 or more after the tick's step) outside the ball pose. A key may curl the
// character into the ball under a shown ring: the ring waits for the next tick.
inline std::string_view ringFaultAfterTick(const Form1& form) {
  const bool topSpeed = form.xSpeed >= 20 || form.xSpeed <= -20;
  const bool ball = !form.U().Tag.empty() && form.U().Tag.back() == '0';
  if (form.shpWarp().Visible != (topSpeed && !ball))
    return "after a tick the ring is not shown exactly at top speed outside the ball";
  return {};
}

}  // namespace zv::checks
