/*
 * Checks how the default window icon gets its size and its RGBA pixels. The size is derived from
 * the system metrics, and the application icon's pixels are compared with a PNG embedded in this
 * test program and decoded by decode_own_png. A second embedded icon covers transparency taken
 * from the mask, and an unused id covers the error path.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <span>

#include "platform/windows/default_window_icon.hpp"
#include "png_test_decoder.hpp"

namespace windows = velmoranth_desktop_lib::platform::windows;

namespace {

constexpr int opaque_icon_resource = 2;
constexpr int app_icon_32_png_resource = 3;

// The span points into the loaded module, so nothing is copied or freed. An unknown id gives an
// empty span, which decode_own_png refuses as "no signature".
std::span<const std::uint8_t> resource_bytes(int id) {
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(nullptr, found);
  return {static_cast<const std::uint8_t*>(LockResource(loaded)), SizeofResource(nullptr, found)};
}

}  // namespace

TEST(DefaultWindowIcon, SmallMetricsBecome32) {
  const struct {
    int width, height, expected_width, expected_height;
  } cases[] = {{0, 0, 32, 32}, {-1, 48, 32, 48}, {1, 1, 1, 1}, {48, 0, 48, 32}};
  for (const auto& c : cases) {
    const auto size = windows::icon_size_from_metrics(c.width, c.height);
    EXPECT_EQ(size.width, c.expected_width) << c.width;
    EXPECT_EQ(size.height, c.expected_height) << c.height;
  }
}

TEST(DefaultWindowIcon, TheApplicationIconKeepsItsAlpha) {
  const auto icon = windows::load_default_window_icon();
  ASSERT_TRUE(icon.ok()) << icon.error().full();
  const auto size = windows::icon_size_from_metrics(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
  EXPECT_EQ(icon->width, static_cast<std::uint32_t>(size.width));
  EXPECT_EQ(icon->height, static_cast<std::uint32_t>(size.height));

  // The size is fixed at 32 x 32, whatever the system metrics say, so that the pixels line up with
  // the 32-pixel PNG.
  const auto at32 =
      windows::load_icon_resource(GetModuleHandleW(nullptr), windows::application_icon_resource, {32, 32});
  ASSERT_TRUE(at32.ok()) << at32.error().full();
  const auto expected = velmoranth_test::decode_own_png(resource_bytes(app_icon_32_png_resource));
  ASSERT_TRUE(expected.ok()) << expected.error().full();
  ASSERT_EQ(at32->pixels.size(), expected->pixels.size());
  // The 32-pixel image of the resource, in RGBA order: the corners transparent, the paper clip opaque.
  int largest_difference = 0;
  for (std::size_t i = 0; i < expected->pixels.size(); ++i) {
    // Both bytes are promoted to int before the subtraction, so a negative difference does not
    // wrap.
    largest_difference = std::max(largest_difference, std::abs(at32->pixels[i] - expected->pixels[i]));
  }
  EXPECT_LE(largest_difference, 1);
  EXPECT_EQ(at32->pixels[3], 0);
  // Pixel (16, 16) starts at byte (16 * 32 + 16) * 4 = 2112, and its alpha is 3 bytes further on.
  EXPECT_EQ(at32->pixels[(16 * 32 + 16) * 4 + 3], 255);
}

TEST(DefaultWindowIcon, AnIconWithoutAlphaTakesItsTransparencyFromTheMask) {
  const auto icon = windows::load_icon_resource(GetModuleHandleW(nullptr), opaque_icon_resource, {32, 32});
  ASSERT_TRUE(icon.ok()) << icon.error().full();
  ASSERT_EQ(icon->pixels.size(), 32u * 32 * 4);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const std::uint8_t* pixel = &icon->pixels[(static_cast<std::size_t>(y) * 32 + x) * 4];
      // The left half is masked out, so only its alpha is checked.
      if (x < 16) {
        ASSERT_EQ(pixel[3], 0) << x << "," << y;
      } else {
        ASSERT_EQ(pixel[3], 255) << x << "," << y;
        // Red comes first: with the channels in BGR order this would read 10, not 200.
        ASSERT_EQ(pixel[0], 200) << x << "," << y;
        ASSERT_EQ(pixel[1], 40) << x << "," << y;
        ASSERT_EQ(pixel[2], 10) << x << "," << y;
      }
    }
  }
}

TEST(DefaultWindowIcon, AMissingResourceIsTheSystemsError) {
  const auto icon = windows::load_icon_resource(GetModuleHandleW(nullptr), 999, {32, 32});
  ASSERT_FALSE(icon.ok());
  EXPECT_NE(icon.error().full().find("cannot load the icon resource"), std::string::npos);
}
