// Building Form1's scene at start and looking up its objects.
#include "game/form1.h"

namespace zv {

Form1::Form1() {
  for (std::size_t i = 0; i < kSceneTable.size(); ++i) {
    const SceneRow& row = kSceneTable[i];
    // Object i must come from row i, since kSlotU (22) and the other slots index objects_ by table
    // position.
    SceneObject& obj = objects_[i];
    obj.row = &row;
    obj.Left = row.left;
    obj.Top = row.top;
    obj.width = row.width;
    obj.height = row.height;
    obj.Visible = row.visible;
    obj.Picture = row.picture;
    obj.Tag = std::string(row.tag);
  }
}

const SceneObject* Form1::element(std::string_view name, int index) const {
  const int slot = findSlot(name, index);
  // The table has no "Spare1" with index 0, so that slot is -1, caught before the cast makes it a
  // huge index.
  return slot < 0 ? nullptr : &objects_[static_cast<std::size_t>(slot)];
}

}  // namespace zv
