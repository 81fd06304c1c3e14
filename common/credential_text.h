#pragma once

#include <string>

// True for a credential that can stand in a header line or a query as it
// is: printable ASCII without spaces. Anything else could end the line,
// add one, or be read as two values.
bool IsCredentialText(const std::string &text);

// The setting error for a credential that is no credential text, naming it
// (`what`, such as "the access key id") but never showing its value; ""
// when it is.
std::string CredentialError(const char *what, const std::string &text);
