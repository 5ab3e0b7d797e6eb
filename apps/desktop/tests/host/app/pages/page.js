// Loads every image case of /cases.js (asset URLs of the scope table) and reports which loaded, through an
// image request to /report/ (the web engine of this Qt has no fetch for custom schemes).
import cases from "/cases.js";

const status = document.getElementById("status");
status.textContent = "모듈 스크립트 실행됨";

function load(test) {
  const url = test.url ?? "asset://localhost/" + encodeURIComponent(test.path);
  return new Promise((resolve) => {
    const box = document.createElement("div");
    const image = new Image();
    const label = document.createElement("span");
    label.textContent = test.name;
    box.className = "case";
    box.append(image, label);
    document.getElementById("cases").append(box);
    image.onload = () => {
      box.classList.add("ok");
      resolve([test.name, "ok"]);
    };
    image.onerror = () => {
      box.classList.add("err");
      resolve([test.name, "err"]);
    };
    image.src = url;
  });
}

const results = Object.fromEntries(await Promise.all(cases.map(load)));
status.textContent = "끝났습니다";
new Image().src = "/report/" + encodeURIComponent(JSON.stringify(results));
