#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "platform/hot_key_service.hpp"
#include "util/result.hpp"

namespace velmoranth_desktop_lib::platform::windows {

// The RegisterHotKey modifiers and virtual key of a hot key; nothing for a key not in the key table.
struct SystemHotKey {
  UINT modifiers = 0;
  UINT virtual_key = 0;
};
std::optional<SystemHotKey> system_hot_key(const quick::HotKeyDesc& hot_key);

// System-wide hot keys through RegisterHotKey on a message-only window that a thread of the service owns.
// MOD_NOREPEAT keeps a held combination to one press; the system reports presses only, no releases.
class WindowsHotKeyService final : public HotKeyService {
 public:
  static velmoranth_core::util::Result<std::unique_ptr<WindowsHotKeyService>> start(HotKeyHandler handler,
                                                                                    MainThreadPost post);
  ~WindowsHotKeyService() override;
  WindowsHotKeyService(const WindowsHotKeyService&) = delete;
  WindowsHotKeyService& operator=(const WindowsHotKeyService&) = delete;

  velmoranth_core::util::Status register_hot_key(const quick::HotKeyDesc& hot_key) override;
  velmoranth_core::util::Status unregister_hot_key(const quick::HotKeyDesc& hot_key) override;

 private:
  struct Registration {
    quick::HotKeyDesc hot_key;
    // The system's number of the registration (RegisterHotKey's id).
    int id = 0;
  };
  struct Request;

  WindowsHotKeyService(HotKeyHandler handler, MainThreadPost post);
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void run(std::promise<velmoranth_core::util::Status>& ready);
  // Hands the request to the service's thread and waits for its answer.
  velmoranth_core::util::Status send(const Request& request);
  // Runs on the service's thread.
  velmoranth_core::util::Status handle(const Request& request);
  void on_hot_key(int id);

  const HotKeyHandler handler_;
  const MainThreadPost post_;
  HWND window_ = nullptr;
  std::vector<Registration> registrations_;
  int next_id_ = 1;
  std::thread thread_;
};

}  // namespace velmoranth_desktop_lib::platform::windows
