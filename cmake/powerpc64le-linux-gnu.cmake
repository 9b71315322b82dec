# ppc64el: 64-bit little-endian POWER (POWER8 and later).
set(sablona_triplet powerpc64le-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
