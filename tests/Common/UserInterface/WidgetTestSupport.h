// A widget control of its own for each test, an input object driven by hand
// and a recorder of messages and notices.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Common/DirectGraphics/VFS.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/UserInterface/GsUIFForms.h"
#include "Lib/app/InputPlus.h"

namespace kptest {

struct WidgetEvent {
  GsUIF::CItem* item;
  DWORD message;
  DWORD code;  // notice code for message 9
};

inline std::vector<WidgetEvent>& WidgetEvents() {
  static std::vector<WidgetEvent> events;
  return events;
}

// Answer of the recording container to notices of a code (default 0).
inline DWORD& NoticeAnswer(DWORD code) {
  static DWORD answers[64] = {};
  return answers[code & 63];
}

inline void RecordHook(GsUIF::CItem* item, DWORD message, void* param, DWORD_PTR) {
  DWORD code = 0;
  if (message == GsUIF::kMsgNotify && param != nullptr)
    code = static_cast<const GsUIF::SNotice*>(param)->code;
  WidgetEvents().push_back({item, message, code});
}

// A container that keeps the notices of its children for itself.
inline DWORD ContainerProc(GsUIF::CItem* item, DWORD message, void* param, void* form) {
  if (message == GsUIF::kMsgNotify && param != nullptr)
    return NoticeAnswer(static_cast<const GsUIF::SNotice*>(param)->code);
  return GsUIF::DefItemProc(item, message, param, form);
}

inline DWORD g_clockNow = 1000;
inline DWORD WidgetClock() { return g_clockNow; }

class WidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_control.Create());
    m_input.SetClock(&WidgetClock);
    m_input.SetKeyboardStateSource([](BYTE* keys) -> BOOL {
      std::fill(keys, keys + 256, BYTE(0));
      return TRUE;
    });
    m_wheel = {0, 0, 120, 0, 500};
    const SLetterboxView whole = {0, 0, 1024, 576, 1.0, 1.0};
    SetInputLetterboxView(&whole);
    for (DWORD c = 0; c < 64; ++c) NoticeAnswer(c) = 0;
    WidgetEvents().clear();
    m_control.SetHook(&RecordHook, 0);
    Quiet();
  }
  void TearDown() override {
    m_control.SetHook(nullptr, 0);
    m_control.Destroy();
  }

  static GsUIF::SItemCreateInfo Info(WORD id, DWORD style, LONG x, LONG y, LONG w, LONG h) {
    GsUIF::SItemCreateInfo info{};
    info.id = id;
    info.style = style;
    info.x = x;
    info.y = y;
    info.width = w;
    info.height = h;
    return info;
  }

  GsUIF::CItem* Make(GsUIF::CItem* parent, WORD id, DWORD style, LONG x, LONG y, LONG w, LONG h,
                     const char* className = "Item", void* param = nullptr) {
    const GsUIF::SItemCreateInfo info = Info(id, style, x, y, w, h);
    return m_control.CreateItem(parent, className, &info, param);
  }

  // A container at (0, 0, 1024, 576) that records its children's notices.
  GsUIF::CItem* Container(WORD id = 1, DWORD style = 0) {
    GsUIF::CItem* c = Make(nullptr, id, style, 0, 0, 1024, 576);
    c->SetProc(&ContainerProc);
    return c;
  }

  // The pointer stops moving: the next frames have no pointer activity.
  void Quiet() {
    g_clockNow += 100;
    m_input.UpdateIdleTime();
  }
  void PointerAt(LONG x, LONG y) {
    m_input.SetMousePos((static_cast<DWORD>(y & 0xFFFF) << 16) | static_cast<DWORD>(x & 0xFFFF));
  }
  // One frame with these action words; afterwards the pointer is quiet.
  void Frame(DWORD held = 0, DWORD pressed = 0, DWORD repeat = 0, DWORD released = 0) {
    m_input.SetActionWords(held, pressed, repeat, released);
    m_control.Input(&m_input, &m_wheel);
    m_input.SetActionWords(0, 0, 0, 0);
    Quiet();
  }

  std::vector<DWORD> Notices() const {
    std::vector<DWORD> codes;
    for (const auto& e : WidgetEvents())
      if (e.message == GsUIF::kMsgNotify && e.item != nullptr && e.item->GetParent() != nullptr &&
          e.item->GetProc() == &ContainerProc)
        codes.push_back(e.code);
    return codes;
  }
  std::vector<DWORD> MessagesTo(const GsUIF::CItem* item) const {
    std::vector<DWORD> messages;
    for (const auto& e : WidgetEvents())
      if (e.item == item) messages.push_back(e.message);
    return messages;
  }
  void Clear() { WidgetEvents().clear(); }

  GsUIF::CControl m_control;
  CInputPlus m_input;
  CMouseWheel m_wheel;
};

}  // namespace kptest
