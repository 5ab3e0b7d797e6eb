// The stand-in page of a build without the web front end: it names its window.
const host = window.__velmoranth;
const root = document.getElementById("root");
const icon = document.createElement("img");
icon.src = "/assets/app-icon.png";
icon.alt = "";
const label = document.createElement("p");
label.id = "label";
label.textContent = host && typeof host.label === "string" ? host.label : "";
root.append(icon, label);
document.documentElement.dataset.ready = "1";
