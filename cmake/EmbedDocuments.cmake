# Run as a script: turns every Markdown file under ROOT into a row of a C++ table in OUTPUT.
file(GLOB_RECURSE paths RELATIVE ${ROOT} ${ROOT}/*.md)
set(rows "")
foreach(path IN LISTS paths)
  file(READ ${ROOT}/${path} text)
  string(APPEND rows "{\"${path}\", R\"markdown(${text})markdown\"},\n")
endforeach()
file(WRITE ${OUTPUT} "${rows}")
