// The stand-in page of a build without the web front end: it names its window and shows the version the
// host answers through the bridge.
const host = window.__velmoranth;
const root = document.getElementById("root");
const icon = document.createElement("img");
icon.src = "/assets/app-icon.png";
icon.alt = "";
const label = document.createElement("p");
label.id = "label";
label.textContent = host && typeof host.label === "string" ? host.label : "";
const version = document.createElement("p");
version.id = "version";
root.append(icon, label, version);
document.documentElement.dataset.ready = "1";

if (window.qt && window.QWebChannel) {
  new window.QWebChannel(window.qt.webChannelTransport, (channel) => {
    const bridge = channel.objects.bridge;
    bridge.reply.connect((id, ok, valueJson) => {
      if (id !== 1) return;
      const value = JSON.parse(valueJson);
      version.textContent = ok ? `v${value}` : value;
      document.documentElement.dataset.version = version.textContent;
    });
    bridge.invoke(1, "plugin:app|version", "{}");
  });
}
