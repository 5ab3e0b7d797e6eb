#pragma once

namespace velmoranth_desktop_lib::host {

// Whether this display's OpenGL is a rasterizer on the CPU (no GPU driver), or there is none.
bool opengl_is_software();

// Qt Quick draws the web views; over an OpenGL that runs on the CPU each frame of a window keeps many threads
// busy, while Qt Quick's own software renderer only copies the web engine's frame.
// So that renderer is chosen there, and the GPU's OpenGL is kept where there is one. Called after the
// application object and before the first window.
void choose_scene_graph_renderer();

}  // namespace velmoranth_desktop_lib::host
