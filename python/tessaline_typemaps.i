/* Conversions of the tessaline binding beyond SWIG's defaults.  Every
 * result that points into a record comes back as a copy. */

%include "stdint.i"

/* Log buffers come back as their text. */
%typemap(out) KLMR_buf * { $result = _tessaline_buf_text($1); }

/* An utterance made for a voice keeps the voice object alive. */
%typemap(argout) KLMR_voice *new_voice {
  if (result != NULL)
    _tessaline_hold_voice(result, $input);
}
/* After a voice change the utterance keeps the voice it now uses. */
%typemap(argout) KLMR_voice *reset_voice {
  if (arg1 != NULL && $1 != NULL && KLMR_spurt_voice(arg1) == $1)
    _tessaline_hold_voice(arg1, $input);
}

/* A bytes-like object as (bytes, byte count); the data is copied by the
 * callee while the view is held. */
%typemap(in) (const char *bytes, int32_t nbytes) (Py_buffer view, int have_view = 0) {
  if (PyObject_GetBuffer($input, &view, PyBUF_SIMPLE) != 0) {
    PyErr_Clear();
    SWIG_exception_fail(SWIG_TypeError, "in method '" "$symname" "', argument " "$argnum" " of type 'bytes'");
  }
  have_view = 1;
  if (view.len > INT32_MAX) {
    SWIG_exception_fail(SWIG_OverflowError, "in method '" "$symname" "', argument " "$argnum" " is too long");
  }
  $1 = ($1_ltype)view.buf;
  $2 = (int32_t)view.len;
}
%typemap(freearg) (const char *bytes, int32_t nbytes) {
  if (have_view$argnum)
    PyBuffer_Release(&view$argnum);
}

/* The samples as a read-only memoryview of format 'h' over a copy. */
%typemap(out) int16_t *KLMR_abuf_wav_data {
  const Py_ssize_t n = (Py_ssize_t)KLMR_abuf_wav_sz(arg1);
  PyObject *copy = PyBytes_FromStringAndSize($1 != NULL ? (const char *)$1 : "",
                                            $1 != NULL && n > 0 ? n * (Py_ssize_t)sizeof(int16_t) : 0);
  PyObject *bytes_view = copy != NULL ? PyMemoryView_FromObject(copy) : NULL;
  Py_XDECREF(copy);
  $result = bytes_view != NULL ? PyObject_CallMethod(bytes_view, "cast", "s", "h") : NULL;
  Py_XDECREF(bytes_view);
  if ($result == NULL)
    SWIG_fail;
}

/* A transcription entry as (name, type, start, end); None out of range. */
%typemap(out) KLMR_abuf_trans *KLMR_abuf_get_trans {
  if ($1 == NULL) {
    $result = SWIG_Py_Void();
  } else {
    const char *name = KLMR_abuf_trans_name($1);
    if (name == NULL)
      name = "";
    $result = Py_BuildValue("(Nidd)",
                            PyUnicode_DecodeUTF8(name, (Py_ssize_t)strlen(name), "surrogateescape"),
                            (int)KLMR_abuf_trans_type($1), (double)KLMR_abuf_trans_start($1),
                            (double)KLMR_abuf_trans_end($1));
    if ($result == NULL)
      SWIG_fail;
  }
}
