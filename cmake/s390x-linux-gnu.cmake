# s390x: IBM Z, the one big-endian architecture released.
set(sablona_triplet s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
