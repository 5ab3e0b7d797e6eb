// Sending chosen or dropped files and folders, with the toasts that tell how it went.

import { commands, framework } from "../../commands";
import { errorText } from "../../errors";
import { texts } from "../../texts";
import type { ShowToast } from "../../toast";
import { pickedPaths } from "./history-rules";

// Folders are packed into zip archives by the native side, which takes a moment: the user hears of it first.
export async function pickAndSend(directory: boolean, toast: ShowToast) {
  let picked: unknown;
  try {
    picked = await framework.openDialog(directory);
  } catch {
    return;
  }
  const paths = pickedPaths(picked);
  if (paths.length === 0) return;
  if (directory) toast(texts.history.zipping);
  try {
    await commands.sendFiles(paths);
    toast(directory ? texts.history.foldersSent(paths.length) : texts.history.filesSent(paths.length));
  } catch (error) {
    toast(errorText(error), "error");
  }
}

// A drop goes to the command even with no device online: the command decides what becomes of it.
export async function sendDropped(paths: string[], toast: ShowToast) {
  try {
    await commands.sendFiles(paths);
    toast(texts.history.filesSent(paths.length));
  } catch (error) {
    toast(errorText(error), "error");
  }
}
