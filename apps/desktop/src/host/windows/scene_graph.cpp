/*
 * Finds out whether OpenGL here is backed by a GPU by making a throwaway context on an offscreen
 * surface and reading its renderer name, and switches Qt Quick to software drawing when it is not.
 */
#include "host/windows/scene_graph.hpp"

#include <QByteArray>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include "util/log.hpp"

namespace velmoranth_desktop_lib::host {

namespace {

constexpr const char* log_target = "velmoranth_desktop_lib::host";

}  // namespace

bool opengl_is_software() {
  QOpenGLContext context;
  if (!context.create()) return true;
  QOffscreenSurface surface;
  surface.setFormat(context.format());
  surface.create();
  if (!context.makeCurrent(&surface)) return true;
  // A null name from glGetString becomes an empty array, which counts as software below, just as a
  // failed context does.
  const QByteArray renderer(reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER)));
  context.doneCurrent();
  VM_LOG_INFO(log_target, "OpenGL renderer: {}", renderer.toStdString());
  return renderer.isEmpty() || renderer.contains("llvmpipe") || renderer.contains("softpipe") ||
         renderer.contains("Software Rasterizer") || renderer.contains("SWR");
}

void choose_scene_graph_renderer() {
  if (opengl_is_software()) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

}  // namespace velmoranth_desktop_lib::host
