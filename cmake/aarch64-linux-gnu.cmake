# arm64: 64-bit ARM (servers, Raspberry Pi 3 and later on a 64-bit system).
set(sablona_triplet aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
