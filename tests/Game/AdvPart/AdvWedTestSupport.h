// The 3D scene "gate" the wed-object commands show in the adventure's tests:
// a red box in fog, with its one-picture texture container.
#pragma once

#include <string>
#include <vector>

#include "Common/Utilitys/PictureTestSupport.h"
#include "support/TempDir.h"
#include "tests/Game/ovantaUtility/SceneTestSupport.h"

namespace advtest {

inline void WriteGateScene(const kptest::TempDir& dir) {
  static const char kScene[] = R"(info
  proj fov 40 near 1 far 3000 fog 1 fogcolour 0xFF102030 fogrange 200 800
end
texture t
material op image1 t
mesh box
  subset op
    box 0 0 0 100 100 100 0xFFFF0000
  end
end
object box prio 0 flags 0xAF
end
)";
  std::vector<pictest::SPictureSpec> pictures(1);
  pictures[0].width = 8;
  pictures[0].height = 8;
  const std::vector<BYTE> container = pictest::Build4ag("gate0000.4ag", pictures);
  dir.write("o3d/gate0000.4ag", std::string(container.begin(), container.end()));
  kptest::BuildWed(dir, "o3d/gate", kScene);
}

}  // namespace advtest
