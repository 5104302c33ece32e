# cmake -DPAGE=index.html -P script_tag.cmake: drops the type attribute emscripten writes on the
# page's script tag. "text/javascript" is what a script without one is; the HTML standard asks
# pages to leave it out, and validators report it. A page written without it is left as it is.
file(READ "${PAGE}" page)
string(REPLACE "<script async type=\"text/javascript\" src=" "<script async src=" tidied "${page}")
if(NOT tidied STREQUAL page)
  file(WRITE "${PAGE}" "${tidied}")
endif()
