# qx_add_resources(TARGET RCFILE): links the resources listed in RCFILE into TARGET.
function(qx_add_resources target rcfile)
endfunction()
