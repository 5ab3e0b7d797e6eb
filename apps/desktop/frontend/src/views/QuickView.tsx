import { useFollowTheme } from "../theme";

// The quick-paste window: only its panel shows, the window itself is transparent.
export function QuickView() {
  useFollowTheme("system");
  return <div class="quick" />;
}
