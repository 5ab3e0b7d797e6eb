/*
 * Serves system-wide hot keys from a thread with its own message loop, since WM_HOTKEY reaches the
 * thread that owns the window and only that thread can register for it. Callers hand over a
 * request with SendMessageW and stay blocked until window_procedure has run handle on that thread,
 * so registrations_ and next_id_ are touched there alone and need no lock. A press travels from
 * the loop through on_hot_key to post_, wrapped in a closure that calls the handler. The
 * destructor posts a stop message and joins, while the loop gives its registrations back.
 */
#include "platform/windows/windows_hot_key_service.hpp"

#include <algorithm>
#include <array>

#include "platform/windows/system_message.hpp"

namespace velmoranth_desktop_lib::platform::windows {

namespace util = velmoranth_core::util;
using velmoranth_core::platform::windows::system_message;

namespace {

// Numbers from WM_APP up are left to applications, so neither collides with a system message. The
// request is sent and handled in window_procedure; the stop is posted and caught in the loop.
constexpr UINT request_message = WM_APP + 1;
constexpr UINT stop_message = WM_APP + 2;
constexpr const wchar_t* window_class_name = L"VelmoranthHotKeys";
constexpr UINT no_repeat = 0x4000;  // MOD_NOREPEAT

struct KeyName {
  std::uint8_t key_code;
  UINT virtual_key;
};
// A key code missing here makes system_hot_key return nothing, and registering it fails with
// InvalidInput.
constexpr std::array<KeyName, 2> key_table{{{40, 0x56}, {21, 0x43}}};

}  // namespace

struct WindowsHotKeyService::Request {
  bool register_it = true;
  quick::HotKeyDesc hot_key;
};

std::optional<SystemHotKey> system_hot_key(const quick::HotKeyDesc& hot_key) {
  const auto key = std::find_if(key_table.begin(), key_table.end(),
                                [&](const KeyName& name) { return name.key_code == hot_key.key_code; });
  if (key == key_table.end()) return std::nullopt;
  // The flags are translated bit by bit: 0x208 is 0x8 and 0x200, which gives MOD_CONTROL |
  // MOD_SHIFT. Bits not tested here are ignored.
  UINT modifiers = 0;
  if ((hot_key.modifiers & 0x1) != 0) modifiers |= MOD_ALT;
  if ((hot_key.modifiers & 0x8) != 0) modifiers |= MOD_CONTROL;
  if ((hot_key.modifiers & 0x200) != 0) modifiers |= MOD_SHIFT;
  if ((hot_key.modifiers & 0x2000) != 0) modifiers |= MOD_WIN;
  return SystemHotKey{modifiers, key->virtual_key};
}

WindowsHotKeyService::WindowsHotKeyService(HotKeyHandler handler, MainThreadPost post)
    : handler_(std::move(handler)), post_(std::move(post)) {}

util::Result<std::unique_ptr<WindowsHotKeyService>> WindowsHotKeyService::start(HotKeyHandler handler,
                                                                                MainThreadPost post) {
  std::unique_ptr<WindowsHotKeyService> service(new WindowsHotKeyService(std::move(handler), std::move(post)));
  // The thread holds a reference to this local. That works because start waits for the result, and
  // run leaves the promise alone once it has set it.
  std::promise<util::Status> ready;
  auto started = ready.get_future();
  service->thread_ = std::thread([raw = service.get(), &ready] { raw->run(ready); });
  util::Status status = started.get();
  if (!status) {
    // Joined here so that the destructor finds no joinable thread and posts nothing to a window
    // that was never made.
    service->thread_.join();
    return std::move(status).error();
  }
  return service;
}

WindowsHotKeyService::~WindowsHotKeyService() {
  if (!thread_.joinable()) return;
  // Posted, not sent: GetMessageW returns posted messages to the loop, while sent ones go straight
  // to the window procedure. The join that follows means the service must not be destroyed on its
  // own thread.
  PostMessageW(window_, stop_message, 0, 0);
  thread_.join();
}

void WindowsHotKeyService::run(std::promise<util::Status>& ready) {
  // The class is registered once per process; a second service reuses the atom.
  static const ATOM window_class = [] {
    WNDCLASSW description{};
    description.lpfnWndProc = window_procedure;
    description.hInstance = GetModuleHandleW(nullptr);
    description.lpszClassName = window_class_name;
    return RegisterClassW(&description);
  }();
  if (window_class != 0) {
    window_ = CreateWindowExW(0, MAKEINTATOM(window_class), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  }
  if (window_ == nullptr) {
    ready.set_value(util::Error(util::ErrorKind::Other, "hot keys: " + system_message(GetLastError())));
    return;
  }
  // Must come before the promise is set: once start returns, a request may arrive, and
  // window_procedure finds the service through this pointer.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ready.set_value({});
  MSG message;
  // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop. Requests sent by other
  // threads are run inside this call.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == stop_message) break;
    if (message.message == WM_HOTKEY) {
      on_hot_key(static_cast<int>(message.wParam));
      continue;
    }
    DispatchMessageW(&message);
  }
  // Has to happen on this thread, as Windows lets only the owning thread unregister the keys and
  // destroy the window.
  for (const Registration& registration : registrations_) UnregisterHotKey(window_, registration.id);
  DestroyWindow(window_);
}

LRESULT CALLBACK WindowsHotKeyService::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == request_message) {
    auto* service = reinterpret_cast<WindowsHotKeyService*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    auto* request = reinterpret_cast<std::pair<const Request*, util::Status*>*>(lparam);
    *request->second = service->handle(*request->first);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

util::Status WindowsHotKeyService::handle(const Request& request) {
  // Registering looks for the same hotkey_id, whatever its keys; unregistering needs the whole
  // description to match, so the right id with other keys gives NotFound.
  const auto found = std::find_if(registrations_.begin(), registrations_.end(), [&](const Registration& held) {
    return request.register_it ? held.hot_key.hotkey_id == request.hot_key.hotkey_id : held.hot_key == request.hot_key;
  });
  if (!request.register_it) {
    if (found == registrations_.end()) return util::Error(util::ErrorKind::NotFound, "the hot key is not registered");
    UnregisterHotKey(window_, found->id);
    registrations_.erase(found);
    return {};
  }
  if (found != registrations_.end()) return util::Error(util::ErrorKind::Other, "이 프로그램이 이미 등록한 단축키");
  const std::optional<SystemHotKey> keys = system_hot_key(request.hot_key);
  if (!keys) return util::Error(util::ErrorKind::InvalidInput, "이 시스템에 없는 키");
  // Counted up only after success, so a refused combination uses up no number.
  const int id = next_id_;
  if (RegisterHotKey(window_, id, keys->modifiers | no_repeat, keys->virtual_key) == FALSE) {
    const DWORD code = GetLastError();
    if (code == ERROR_HOTKEY_ALREADY_REGISTERED) {
      return util::Error(util::ErrorKind::Other, "이미 등록된 키 조합");
    }
    return util::Error(util::ErrorKind::Other, system_message(code));
  }
  // The system's ids run from 0 to 0xBFFF; ours are never used twice within a run.
  ++next_id_;
  registrations_.push_back({request.hot_key, id});
  return {};
}

void WindowsHotKeyService::on_hot_key(int id) {
  const auto found = std::find_if(registrations_.begin(), registrations_.end(),
                                  [&](const Registration& held) { return held.id == id; });
  // A press still queued when its registration went away finds no entry and is dropped.
  if (found == registrations_.end()) return;
  // GetMessageTime speaks of the message this thread fetched last, so the event must be built
  // while the loop is handling that press.
  const HotKeyEvent event{.hotkey_id = found->hot_key.hotkey_id,
                          .state = HotKeyState::Pressed,
                          .timestamp = static_cast<std::uint32_t>(GetMessageTime())};
  // Handler and event are copied into the closure, which therefore does not depend on the service
  // when it runs later.
  post_([handler = handler_, event] { handler(event); });
}

util::Status WindowsHotKeyService::send(const Request& request) {
  util::Status status;
  std::pair<const Request*, util::Status*> call{&request, &status};
  // Returns only after the window procedure has answered, which is why pointers to locals can be
  // passed.
  SendMessageW(window_, request_message, 0, reinterpret_cast<LPARAM>(&call));
  return status;
}

util::Status WindowsHotKeyService::register_hot_key(const quick::HotKeyDesc& hot_key) {
  return send(Request{true, hot_key});
}

util::Status WindowsHotKeyService::unregister_hot_key(const quick::HotKeyDesc& hot_key) {
  return send(Request{false, hot_key});
}

}  // namespace velmoranth_desktop_lib::platform::windows
