#pragma once

#include <functional>

class QWebEnginePage;

namespace velmoranth_desktop_lib::host {

// Calls `then` once, on the main thread, when the loaded `page` has drawn its first frame with content (text
// or an image, not just the empty frame), or when it is not shown, as a hidden page draws nothing. Asked of
// the page every few frames; after some seconds without an answer `then` is called anyway, so that a page
// that never draws content holds nothing back for good. Nothing is called once the page is gone.
void when_first_content_drawn(QWebEnginePage* page, std::function<void()> then);

}  // namespace velmoranth_desktop_lib::host
