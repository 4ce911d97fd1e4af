# cmake -DPAYLOAD=FILE -DMARK=TEXT -DSTAMP=FILE -P QxCheckPayload.cmake: the build step of a program's
# payload resource (qx_add_resources). The updater installs only a payload that claims its sum, so a
# build carrying any other would be refused on every player's machine: it stops here instead, and
# STAMP is touched once the payload's first bytes are MARK.
file(READ "${PAYLOAD}" first LIMIT 4 HEX)
string(HEX "${MARK}" mark)
if(NOT first STREQUAL mark)
  message(FATAL_ERROR "${PAYLOAD} claims no sum (it does not start with \"${MARK}\"): the updater would "
    "refuse it as damaged. Make it with qxpack, which writes the sum: qxpack pack DATA ${PAYLOAD}")
endif()
file(TOUCH "${STAMP}")
