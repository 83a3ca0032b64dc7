# SPDX-License-Identifier: GPL-3.0-or-later
# The simulated FM receiver channel, used by the modem's tests and its benchmark; made once
# by whichever of them is configured first.
if(NOT TARGET tarnevo5_fm_channel)
  add_library(tarnevo5_fm_channel STATIC ${CMAKE_CURRENT_LIST_DIR}/fm_channel.cpp)
  target_include_directories(tarnevo5_fm_channel PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_include_directories(tarnevo5_fm_channel SYSTEM PRIVATE ${LIQUID_INCLUDE_DIR})
  target_link_libraries(tarnevo5_fm_channel PUBLIC tarnevo5::modem PRIVATE ${LIQUID_LIBRARY})
endif()
