# arm64: 64-bit ARM (servers, Raspberry Pi 3 and later on a 64-bit system).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(sablona_triplet aarch64-linux-gnu)
set(sablona_qemu qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
