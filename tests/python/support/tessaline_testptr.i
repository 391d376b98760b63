/* Test-only binding module: makes the char * pointer objects that the
 * binding modules accept as text, so the tests can hand one to
 * _tessaline_pmod.  Built like the real modules (same runtime, same type
 * table); never installed. */
%module tessaline_testptr

%{
#include <stdlib.h>
#include <string.h>

/* A NUL-terminated heap copy of the bytes in text, freed by testptr_free. */
static char *testptr_text(const char *text, int len)
{
  char *copy = (char *)malloc((size_t)len + 1);
  if (copy != NULL) {
    memcpy(copy, text, (size_t)len);
    copy[len] = '\0';
  }
  return copy;
}
static void testptr_free(char *p) { free(p); }
%}

/* (text, len) from bytes. */
%typemap(in) (const char *text, int len) {
  if (!PyBytes_Check($input))
    SWIG_exception_fail(SWIG_TypeError, "testptr_text takes bytes");
  $1 = PyBytes_AS_STRING($input);
  $2 = (int)PyBytes_GET_SIZE($input);
}
/* char * results and arguments stay pointer objects of type "_p_char". */
%typemap(out) char * { $result = SWIG_NewPointerObj($1, $descriptor(char *), 0); }
%typemap(in) char *p {
  if (!SWIG_IsOK(SWIG_ConvertPtr($input, (void **)&$1, $descriptor(char *), 0)))
    SWIG_exception_fail(SWIG_TypeError, "testptr_free takes a char * pointer");
}

char *testptr_text(const char *text, int len);
void testptr_free(char *p);
