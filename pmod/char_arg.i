/* Text arguments of the Python modules.
 *
 * SWIG's own conversion of a char * takes only str.  Scripts also hand in
 * bytes (for instance XML read from a file) and the char * pointer objects
 * of a sibling module, so the conversion takes, in order: a str (its UTF-8
 * text, kept by the str object for the call), a bytes object (its own
 * bytes), or anything the binding runtime converts to a char * pointer
 * (a char * pointer object, a wrapper whose "this" holds one, None for
 * NULL).  Everything else raises TypeError "in method 'NAME', argument N of
 * type 'char *'".  The text is borrowed from the argument for the call
 * only; nothing is copied or freed. */

%typemap(in) char *, const char * {
  if (PyUnicode_Check($input)) {
    $1 = ($1_ltype)PyUnicode_AsUTF8($input);
    if ($1 == NULL) {
      PyErr_Clear();
      SWIG_exception_fail(SWIG_TypeError, "in method '" "$symname" "', argument " "$argnum" " of type 'char *'");
    }
  } else if (PyBytes_Check($input)) {
    $1 = ($1_ltype)PyBytes_AS_STRING($input);
  } else {
    void *vptr = 0;
    if (!SWIG_IsOK(SWIG_ConvertPtr($input, &vptr, $descriptor(char *), 0))) {
      SWIG_exception_fail(SWIG_TypeError, "in method '" "$symname" "', argument " "$argnum" " of type 'char *'");
    }
    $1 = ($1_ltype)vptr;
  }
}

%typemap(typecheck, precedence=SWIG_TYPECHECK_STRING) char *, const char * {
  void *vptr = 0;
  $1 = (PyUnicode_Check($input) || PyBytes_Check($input) ||
        SWIG_IsOK(SWIG_ConvertPtr($input, &vptr, $descriptor(char *), 0))) ? 1 : 0;
}

/* The text is borrowed: nothing to free after the call. */
%typemap(freearg) char *, const char * ""
