// Shared test helpers: the decoded pictures, a renderer, and poses set directly on a Form1.
#pragma once

#include <string>

#include "draw/render.h"
#include "game/form1.h"

namespace zv::testing {

inline const PictureCatalogue& pictures() {
  static const PictureCatalogue c = PictureCatalogue::fromEmbeddedFiles();
  return c;
}

inline const Renderer& renderer() {
  static const Renderer r(pictures());
  return r;
}

inline Framebuffer render(const Form1& form) {
  Framebuffer fb(Form1::ClientWidth, Form1::ClientHeight);
  renderer().drawAll(form, fb);
  return fb;
}

// Puts the character into a state directly: the tag, the picture its tag names, the speeds.
inline void setState(Form1& form, const std::string& tag, int xSpeed = 0, int ySpeed = 0) {
  form.U().Tag = tag;
  const int index = tag[1] - '0';
  form.U().setPicture(tag[0] == '0' ? form.imgPlayR(index).Picture : form.imgPlayL(index).Picture);
  form.xSpeed = static_cast<std::int16_t>(xSpeed);
  form.ySpeed = static_cast<std::int16_t>(ySpeed);
}

}  // namespace zv::testing
