# riscv64: 64-bit RISC-V boards.
set(sablona_triplet riscv64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
