// The picture of the panel, read back by libpng's own reader.
#include <gtest/gtest.h>

#include <dirent.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "runtime/output_file.h"
#include "sim/png_writer.h"

using namespace vexo;

namespace {

// A picture with no symmetry, so that a flip or a shift shows.
class Pattern final : public sim::PanelModel {
public:
  explicit Pattern(int seed) : seed_(seed) {}
  int width() const override { return 128; }
  int height() const override { return 64; }
  bool lit(int x, int y) const override { return (x * 7 + y * y * 3 + seed_) % 5 == 0 || (x == 0 && y == 0); }

private:
  int seed_;
};

struct Picture {
  unsigned width = 0, height = 0;
  bool grey = false;
  std::vector<uint8_t> pixels;  // 8-bit grey
};

// Reads with libpng's simplified reader; an empty picture when it fails.
Picture read_png(FILE *file) {
  Picture picture;
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_stdio(&image, file)) return picture;
  picture.grey = !(image.format & PNG_FORMAT_FLAG_COLOR);
  image.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return picture;
  picture.width = image.width;
  picture.height = image.height;
  picture.pixels = pixels;
  return picture;
}

Picture read_png(const std::string &path) {
  FILE *file = fopen(path.c_str(), "rb");
  if (!file) return Picture();
  Picture picture = read_png(file);
  fclose(file);
  return picture;
}

// The first pixel where the picture differs from the panel at scale, or "".
std::string difference(const Picture &picture, const sim::PanelModel &panel, unsigned scale) {
  if (picture.width != 128 * scale || picture.height != 64 * scale) return "wrong size";
  for (unsigned y = 0; y < picture.height; ++y)
    for (unsigned x = 0; x < picture.width; ++x) {
      uint8_t expected = panel.lit((int)(x / scale), (int)(y / scale)) ? 255 : 0;
      if (picture.pixels[(size_t)y * picture.width + x] != expected)
        return "image pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    }
  return "";
}

// The picture written to path as VEXO_PNG would write it.
bool write_png(const std::string &path, const sim::PanelModel &panel, unsigned scale) {
  OutputFile file("VEXO_PNG", path);
  return sim::write_png(file, panel, scale);
}

class PngWriter : public testing::Test {
protected:
  void SetUp() override {
    std::string pattern = testing::TempDir() + "png_writer_XXXXXX";
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    for (const std::string &name : files()) remove((folder_ + "/" + name).c_str());
    rmdir(folder_.c_str());
  }

  std::string path(const char *name) const { return folder_ + "/" + name; }

  std::set<std::string> files() const {
    std::set<std::string> names;
    if (DIR *dir = opendir(folder_.c_str())) {
      while (dirent *entry = readdir(dir))
        if (strcmp(entry->d_name, ".") && strcmp(entry->d_name, "..")) names.insert(entry->d_name);
      closedir(dir);
    }
    return names;
  }

  std::string folder_;
};

TEST_F(PngWriter, WritesEachPanelPixelAsAScaledGreySquare) {
  Pattern panel(1);
  for (unsigned scale : {1u, 3u}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    ASSERT_TRUE(write_png(path("panel.png"), panel, scale));
    Picture picture = read_png(path("panel.png"));
    EXPECT_TRUE(picture.grey);
    EXPECT_EQ(difference(picture, panel, scale), "");
  }
}

// A reader that opened the old picture still reads all of it after the new
// one is written, and no temporary file stays behind.
TEST_F(PngWriter, ReplacesThePictureWhole) {
  Pattern before(1), after(2);
  ASSERT_TRUE(write_png(path("panel.png"), before, 2));
  FILE *reader = fopen(path("panel.png").c_str(), "rb");
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(write_png(path("panel.png"), after, 2));
  EXPECT_EQ(difference(read_png(reader), before, 2), "");
  fclose(reader);
  EXPECT_EQ(difference(read_png(path("panel.png")), after, 2), "");
  EXPECT_EQ(files(), std::set<std::string>{"panel.png"});
}

TEST_F(PngWriter, FailsWithoutLeavingATemporaryFile) {
  Pattern panel(1);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(write_png(path("missing/panel.png"), panel, 1));
  // A folder where the picture should go.
  ASSERT_EQ(mkdir(path("taken").c_str(), 0700), 0);
  EXPECT_FALSE(write_png(path("taken"), panel, 1));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "libVexoDuino: VEXO_PNG=\"" + path("missing/panel.png") +
                "\": writing the file failed: No such file or directory; the rest of it is lost\n"
                "libVexoDuino: VEXO_PNG=\"" + path("taken") +
                "\": writing the file failed: Is a directory; the rest of it is lost\n");
  EXPECT_EQ(files(), std::set<std::string>{"taken"});
  rmdir(path("taken").c_str());
}

}  // namespace
