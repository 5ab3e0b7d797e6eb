// A static server on 127.0.0.1 for the browser tests: the built page with the program's content security
// policy as a header (this server's own origin standing in for the asset and command origins), the
// fixtures' media files under /asset/ as the asset protocol serves them (the paths asked for are listed at
// /asset-log), and the primitives' harness.

import { createServer, type Server } from "node:http";
import { readFile } from "node:fs/promises";
import { basename, extname, join, normalize } from "node:path";

const contentTypes: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
};

export function contentSecurityPolicy(origin: string): string {
  return [
    "default-src 'self'",
    `img-src 'self' asset: ${origin} data:`,
    "style-src 'self' 'unsafe-inline'",
    `connect-src ipc: ${origin}`,
  ].join("; ");
}

export interface Folders {
  dist: string;
  harness: string;
  media: string;
}

export async function startServer(folders: Folders): Promise<{ server: Server; origin: string }> {
  let origin = "";
  const assetRequests: string[] = [];
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? "/", "http://localhost").pathname);
    // The browser asks for a site icon on its own; the page has none.
    if (path === "/favicon.ico") {
      response.writeHead(204).end();
      return;
    }
    let file: string | null = null;
    if (path === "/" || path === "/index.html") file = join(folders.dist, "index.html");
    else if (path.startsWith("/assets/")) file = join(folders.dist, normalize(path));
    else if (path === "/harness/") file = join(folders.harness, "index.html");
    else if (path.startsWith("/harness/")) file = join(folders.harness, basename(path));
    else if (path === "/asset-log") {
      // The local paths the page asked the asset route for, as the host would decode them.
      response.writeHead(200, { "Content-Type": "application/json" }).end(JSON.stringify(assetRequests));
      return;
    } else if (path.startsWith("/asset/")) {
      const requested = path.slice("/asset/".length);
      assetRequests.push(requested);
      // A fixture file by the last segment of the path, whichever separator the path uses.
      file = join(folders.media, requested.split(/[\\/]/).pop()!);
    }
    try {
      if (file === null) throw new Error("not found");
      const body = await readFile(file);
      response.writeHead(200, {
        "Content-Type": contentTypes[extname(file)] ?? "application/octet-stream",
        "Content-Security-Policy": contentSecurityPolicy(origin),
      });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const address = server.address();
  if (address === null || typeof address === "string") throw new Error("no port");
  origin = `http://127.0.0.1:${address.port}`;
  return { server, origin };
}
