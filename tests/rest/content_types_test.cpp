#include <string>

#include <gtest/gtest.h>

#include "rest/content_types.h"

namespace {

TEST(ContentTypes, LookupIsExactOnTheTextAfterTheLastDot) {
    struct Case {
        const char *path;
        const char *type;
    } cases[] = {
        {"C:/pics/photo.jpg", "image/jpeg"},
        {"C:/pics/photo.JPG", "application/octet-stream"},
        {"clip.IVF", "video/x-ivf"},
        {"clip.ivf", "application/octet-stream"},
        // Listed twice: the later type wins.
        {"report.xls", "application/x-xls"},
        {"plan.dwf", "application/x-dwf"},
        {"chart.vsd", "application/x-vsd"},
        {"stencil.vst", "application/x-vst"},
        {"archive.tar.gz", "application/octet-stream"},
        {"a.zip", "application/octet-stream"},
        {"a.docx", "application/octet-stream"},
        {"a.json", "application/octet-stream"},
        {"old.files/README", "application/octet-stream"},
        {"song.mp3", "audio/mp3"},
        {"movie.mp4", "video/mpeg4"},
        {"page.htm", "text/html"},
        {"pdf", "application/pdf"},
        {"ends.with.", "application/octet-stream"},
        {"", "application/octet-stream"},
        {"a.txt ", "application/octet-stream"},
        // First and last of the table, and the odd ones.
        {"a.001", "application/x-001"},
        {"a.movie", "video/x-sgi-movie"},
        {"a.x_t", "application/x-x_t"},
        {"a.class", "java/*"},
        {"a.907", "drawing/907"},
        {"a.xquery", "text/xml"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(GetContentType(c.path), c.type) << c.path;
    }
}

}  // namespace
