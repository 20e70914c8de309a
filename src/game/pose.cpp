// The character's pose: reading the pose tag, showing a pose, and the CanJump query.
#include "game/form1.h"

namespace zv {

const SceneObject& Form1::facingFrame(char facing, int index) const {
  return facing == '0' ? imgPlayR(index) : imgPlayL(index);
}

void Form1::showPose(char facing, char pose) {
  U().setPicture(facingFrame(facing, pose - '0').Picture);
  U().Tag = {facing, pose};
}

bool Form1::CanJump() const {
  return poseDigit() != '0';
}

}  // namespace zv
