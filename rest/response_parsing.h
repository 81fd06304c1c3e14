#pragma once

#include <string>
#include <vector>

#include "rest/object_list.h"

// Reading the service's XML answers by plain searches: an element's text
// runs from its opening tag to the first closing tag after it, and then has
// its XML references decoded. A body without the elements contributes
// nothing and never fails.

// The text of every <Name> element of a bucket list, in order.
std::vector<std::string> ReadBucketNames(const std::string &body);

// Adds one listing page to list: its objects and common prefixes in page
// order, and its next marker (empty when the page has none, which ends the
// listing).
void ReadListingPage(const std::string &page, objectList &list);

// The <UploadId> text of an upload-start answer; the whole body when it holds
// no <UploadId> element (an error document, for example).
std::string ReadUploadId(const std::string &body);
