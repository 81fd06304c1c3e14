#pragma once

// HTTP statuses from 200 to 299 mean success.
constexpr bool IsSuccessStatus(int code) { return code >= 200 && code <= 299; }
