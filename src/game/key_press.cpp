// OnKeyPress: the six command characters and what each does to the character's state.
#include "game/form1.h"

namespace zv {

void Form1::OnKeyPress(std::uint16_t code) {
  // Commands are exact characters: 'G' and 'E' are not 'g' and 'e'.
  switch (code) {
    case u'6':  // walk right; brakes while moving left, turns only from rest
      if (xSpeed == 0) showPose('0', '5');
      if (xSpeed <= 20) ++xSpeed;
      break;
    case u'4':  // walk left, the mirror of '6'
      if (xSpeed == 0) showPose('1', '5');
      if (xSpeed >= -20) --xSpeed;
      break;
    case u' ':  // jump up: the ball picture shows at once, but the tag keeps its pose
    case u'g':  // jump down
      U().setPicture(facingFrame(facingDigit(), 0).Picture);
      if (CanJump()) ySpeed = code == u' ' ? 8 : -8;
      break;
    case u'2':  // curl into the ball of the current facing; a walk or glide goes on
      showPose(facingDigit(), '0');
      break;
    case u'e':  // stop dead in the stance
      xSpeed = 0;
      ySpeed = 0;
      showPose(facingDigit(), '4');
      break;
    default:
      break;
  }
}

}  // namespace zv
