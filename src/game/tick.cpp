// OnTick: one step of motion, stride animation, coming to rest and the speed ring.
#include "game/form1.h"

namespace zv {

void Form1::OnTick() {
  SceneObject& u = U();

  // Glide: a positive ySpeed moves up, a negative one down, each one step closer to 0.
  if (ySpeed > 0) {
    u.Top -= ySpeed;
    --ySpeed;
  }
  if (ySpeed < 0) {
    u.Top -= ySpeed;
    ++ySpeed;
  }

  // Walk, and alternate the two strides on every tick that began with a speed.
  if (xSpeed != 0) {
    u.Left += xSpeed;
    xSpeed = static_cast<std::int16_t>(xSpeed > 0 ? xSpeed - 1 : xSpeed + 1);
    const char pose = poseDigit();
    if (pose == '1')
      showPose(facingDigit(), '5');
    else if (pose == '5')
      showPose(facingDigit(), '1');
  }

  // Come to rest: a stride turns into the standing pose once the speed has run out.
  if (xSpeed == 0 && poseDigit() != '4') {
    if (poseDigit() == '1') showPose(facingDigit(), '3');
    if (poseDigit() == '5') showPose(facingDigit(), '3');
  }

  // The speed ring shows around the character at top speed, except in the ball.
  SceneObject& ring = objects_[kSlotShpWarp];
  if ((xSpeed >= 20 || xSpeed <= -20) && poseDigit() != '0') {
    ring.Top = u.Top - 8;
    ring.Left = u.Left - 2;
    ring.Visible = true;
  } else {
    ring.Visible = false;
  }
}

}  // namespace zv

#include "game/ticks.h"

namespace zv {

void runTicks(Form1& form, std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i) {
    const bool atRest = form.xSpeed == 0 && form.ySpeed == 0;
    form.OnTick();
    if (atRest) return;
  }
}

}  // namespace zv
