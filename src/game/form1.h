// The game window Form1: owner of the scene objects, Timer1 and the character's two speeds.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "game/scene_table.h"

namespace zv {

// One drawn object as it is now. The fixed parts (name, kind, caption, colours) stay in its
// scene-table row; everything the logic may change is held here.
struct SceneObject {
  const SceneRow* row = nullptr;
  std::int64_t Left = 0;
  std::int64_t Top = 0;
  int width = 0;
  int height = 0;
  bool Visible = false;
  PictureId Picture = PictureId::picR0;  // images only
  std::string Tag;                       // images only

  // Makes the image hold `picture`: its size follows the picture, its top-left corner stays.
  void setPicture(PictureId picture) {
    Picture = picture;
    width = pictureInfo(picture).width;
    height = pictureInfo(picture).height;
  }
  Rect bounds() const { return Rect{Left, Top, width, height}; }
};

// Timer1's values are fixed at start. Every backend reads Interval once, through gameWindow
// (app/game_session.h), when it opens the window, and ticks at that period until the window
// closes. Enabled is true at start and stays true: no backend reads it, since nothing turns the
// timer off. The logic never writes either value, and a change made after start has no effect.
struct Timer {
  int Interval = 0;  // milliseconds between ticks
  bool Enabled = false;
};

class Form1 {
 public:
  static constexpr std::string_view Caption = "Zozu Velko! v0.1";
  static constexpr int ClientWidth = 493;
  static constexpr int ClientHeight = 390;
  static constexpr int StartX = 72;  // screen position of the client area's top-left corner
  static constexpr int StartY = 98;

  // The scene at start: every object from kSceneTable, both speeds 0, Timer1 enabled at 90 ms.
  Form1();

  // Handler of a typed character; the platform calls it once per character (repeats included).
  void OnKeyPress(std::uint16_t code);
  // Handler of Timer1's tick; the platform calls it every Timer1.Interval milliseconds.
  void OnTick();
  // False exactly in the ball pose (the tag's last character is '0'); read by the jump keys.
  bool CanJump() const;

  const SceneObject& U() const { return objects_[kSlotU]; }
  SceneObject& U() { return objects_[kSlotU]; }
  const SceneObject& shpWarp() const { return objects_[kSlotShpWarp]; }
  const SceneObject& imgPlayR(int index) const { return objects_[kSlotsPlayR.at(index)]; }
  const SceneObject& imgPlayL(int index) const { return objects_[kSlotsPlayL.at(index)]; }
  // The element of a set (or a single object with index kNoIndex); nullptr if there is none.
  const SceneObject* element(std::string_view name, int index) const;
  // All objects, front to back.
  std::span<const SceneObject, kSceneObjectCount> objects() const { return objects_; }

  std::int16_t xSpeed = 0;  // pixels per tick, positive to the right, -21..21
  std::int16_t ySpeed = 0;  // pixels per tick, positive upwards, -8..8
  Timer Timer1{90, true};

 private:
  // Shows pose tag facing+pose: picture of that frame first, then the tag.
  void showPose(char facing, char pose);
  // The frame set the facing digit names: '0' right, anything else left.
  const SceneObject& facingFrame(char facing, int index) const;
  char facingDigit() const { return U().Tag.front(); }
  char poseDigit() const { return U().Tag.back(); }

  std::array<SceneObject, kSceneObjectCount> objects_;
};

}  // namespace zv
