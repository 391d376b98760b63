# F0 (every 5 ms, 0 where unvoiced) and pitch marks of every WAVE file of a
# folder: writes NAME.f0 ("time f0" lines) and NAME.pm (one time a line)
# into the output folder.  Run as: praat --run pitch.praat IN_DIR OUT_DIR
form Pitch
  sentence in_dir
  sentence out_dir
endform
list = Create Strings as file list: "list", in_dir$ + "/*.wav"
n = Get number of strings
for i to n
  selectObject: list
  file$ = Get string: i
  name$ = file$ - ".wav"
  sound = Read from file: in_dir$ + "/" + file$
  pitch = To Pitch: 0.005, 75, 500
  frames = Get number of frames
  f0$ = out_dir$ + "/" + name$ + ".f0"
  deleteFile: f0$
  for k to frames
    t = Get time from frame number: k
    f = Get value in frame: k, "Hertz"
    if f = undefined
      f = 0
    endif
    appendFileLine: f0$, fixed$(t, 4), " ", fixed$(f, 2)
  endfor
  selectObject: sound
  plusObject: pitch
  marks = To PointProcess (cc)
  m = Get number of points
  pm$ = out_dir$ + "/" + name$ + ".pm"
  deleteFile: pm$
  text$ = ""
  for k to m
    t = Get time from index: k
    text$ = text$ + fixed$(t, 5) + newline$
  endfor
  writeFile: pm$, text$
  removeObject: sound, pitch, marks
  # progress every 50 recordings and at the end
  if i mod 50 = 0 or i = n
    appendInfoLine: "pitch: ", i, "/", n, " recordings"
  endif
endfor
