#pragma once

#include <string_view>

// The download's own reading of a response head (the bytes up to and
// including the blank line). Unlike CHttpSocket's GetField and
// GetServerState, which hosts rely on as they are, each value is taken only
// from the line that carries it.
namespace download {

// The status code of an "HTTP/1.x" status line at the head's start
// ("HTTP/1.1 200 OK"); -1 when the head starts with anything else.
int StatusOf(std::string_view head);

// The body's length from the head's own Content-Length line: a line of its
// own (not the status line), the name in any case and directly followed by
// the colon, the value decimal digits with optional blanks around them.
// 0 when there is no such line, when its value is no such number, or when
// two such lines disagree: the download then fetches nothing.
long long ContentLengthOf(std::string_view head);

}  // namespace download
