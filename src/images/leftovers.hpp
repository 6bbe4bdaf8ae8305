#pragma once
// What a run killed in the middle left in the data folder, cleared at the next start.
#include <chrono>
#include <cstddef>

namespace cantrela::images {

// Removes what the program itself wrote and left unfinished (a copy or a thumbnail killed in the
// middle) in the data folder, images/, backgrounds/ and thumbnails/, and the thumbnails of
// pictures that are gone, when left longer than `older_than` ago. Each folder is entered only as
// a real folder of the data folder, never through a link. Gives how many went.
size_t remove_stale_files(std::chrono::seconds older_than = std::chrono::hours(1));

}  // namespace cantrela::images
