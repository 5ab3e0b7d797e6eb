// Checks a front-end build before the program embeds it: exactly the page, its one module script, its one
// style sheet and the app icon (the host's 256-pixel image, byte for byte); a page without inline script,
// style or event-handler attributes and without a policy of its own (the embedder writes that); and a style
// sheet that Chromium 102 understands.
// Usage: node tools/check-dist.mjs <dist folder> <256-pixel icon>
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join, relative, sep } from "node:path";
import { fileURLToPath } from "node:url";

const expectedFiles = [
  ["the page", /^index\.html$/],
  ["the app icon", /^assets\/app-icon-[\w-]+\.png$/],
  ["the style sheet", /^assets\/index-[\w-]+\.css$/],
  ["the script module", /^assets\/index-[\w-]+\.js$/],
];

// What Chromium 102 lacks; lowering does not remove these.
const unsupportedCss = [
  [":has()", /:has\(/],
  ["@container", /@container/],
  ["dynamic viewport units", /\d(?:dvh|dvw|svh|svw|lvh|lvw)\b/],
  ["color-mix()", /color-mix\(/],
  ["nesting", /&/],
];

function listFiles(folder) {
  const files = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path);
      else files.push(relative(folder, path).split(sep).join("/"));
    }
  };
  walk(folder);
  return files.sort();
}

function tags(html) {
  const found = [];
  for (const match of html.matchAll(/<([a-zA-Z][\w-]*)((?:\s+[^\s=>/]+(?:\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]+))?)*)\s*\/?>/g)) {
    const attributes = new Map();
    for (const attribute of match[2].matchAll(/([^\s=>/]+)(?:\s*=\s*("[^"]*"|'[^']*'|[^\s>]+))?/g)) {
      const raw = attribute[2] ?? "";
      attributes.set(attribute[1].toLowerCase(), raw.replace(/^["']|["']$/g, ""));
    }
    found.push({ name: match[1].toLowerCase(), attributes, end: match.index + match[0].length });
  }
  return found;
}

function checkPage(html, files) {
  const problems = [];
  const all = tags(html);
  for (const tag of all) {
    for (const attribute of tag.attributes.keys()) {
      if (attribute.startsWith("on")) problems.push(`index.html: <${tag.name}> has the event-handler attribute ${attribute}`);
      if (attribute === "style") problems.push(`index.html: <${tag.name}> has an inline style`);
    }
    if (tag.name === "style") problems.push("index.html: has a <style> element");
    if (tag.name === "meta" && (tag.attributes.get("http-equiv") ?? "").toLowerCase() === "content-security-policy") {
      problems.push("index.html: carries a content security policy of its own");
    }
  }
  const scripts = all.filter((tag) => tag.name === "script");
  for (const script of scripts) {
    const close = html.indexOf("</script>", script.end);
    if (!script.attributes.has("src") || html.slice(script.end, close).trim() !== "") {
      problems.push("index.html: has an inline script");
    }
  }
  const script = files.find((file) => file.endsWith(".js"));
  const modules = scripts.filter((tag) => tag.attributes.get("type") === "module" && tag.attributes.get("src") === `/${script}`);
  if (scripts.length !== 1 || modules.length !== 1) problems.push(`index.html: needs exactly one module script, /${script}`);
  const sheet = files.find((file) => file.endsWith(".css"));
  const sheets = all.filter((tag) => tag.name === "link" && tag.attributes.get("rel") === "stylesheet");
  if (sheets.length !== 1 || sheets[0].attributes.get("href") !== `/${sheet}`) {
    problems.push(`index.html: needs exactly one style sheet, /${sheet}`);
  }
  if (!/<title>Velmoranth<\/title>/.test(html)) problems.push("index.html: the title is not Velmoranth");
  if (!all.some((tag) => tag.name === "html" && tag.attributes.get("lang") === "ko")) problems.push("index.html: lang is not ko");
  if (!all.some((tag) => tag.attributes.get("id") === "root")) problems.push("index.html: has no root element");
  return problems;
}

export function checkDist(folder, iconPath) {
  const files = listFiles(folder);
  const problems = [];
  for (const [what, pattern] of expectedFiles) {
    const matching = files.filter((file) => pattern.test(file));
    if (matching.length !== 1) problems.push(`${what}: expected one file matching ${pattern}, found ${matching.length}`);
  }
  for (const file of files) {
    if (!expectedFiles.some(([, pattern]) => pattern.test(file))) problems.push(`unexpected file ${file}`);
  }
  if (problems.length > 0) return problems;

  problems.push(...checkPage(readFileSync(join(folder, "index.html"), "utf8"), files));
  const icon = files.find((file) => file.endsWith(".png"));
  if (!readFileSync(join(folder, icon)).equals(readFileSync(iconPath))) {
    problems.push(`${icon} differs from ${iconPath}`);
  }
  const css = readFileSync(join(folder, files.find((file) => file.endsWith(".css"))), "utf8");
  for (const [what, pattern] of unsupportedCss) {
    if (pattern.test(css)) problems.push(`the style sheet uses ${what}, which Chromium 102 lacks`);
  }
  return problems;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [folder, iconPath] = process.argv.slice(2);
  const problems = checkDist(folder, iconPath);
  for (const problem of problems) console.error(`front-end build: ${problem}`);
  process.exit(problems.length > 0 ? 1 : 0);
}
