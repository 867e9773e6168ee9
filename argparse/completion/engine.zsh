#compdef @PROGRAM@
# Zsh completion for @PROGRAM@, generated from its command declarations.

# Sets the caller's subs, shown, opts and pos to the data of command $1.
_@FN@_spec() {
  case $1 in
  # @SPECS@: the case of each command, numbered as in the tree
  esac
}

_@FN@() {
  local -a args subs shown opts pos cands
  local w name kind value j k
  local ended=0 list=0 help=0 pending=0 npos=1 seen=' '
  args=("${(@Q)words[2,CURRENT-1]}")
  _@FN@_spec 0
  for w in "${args[@]}"; do
    if (( pending )); then
      pending=0
      continue
    fi
    (( list )) && continue
    if (( help )); then
      for (( k = 1; k < $#subs; k += 2 )); do
        if [[ $subs[k] == "$w" ]]; then
          _@FN@_spec "$subs[k+1]"
          break
        fi
      done
      continue
    fi
    if (( !ended )) && [[ $w == -- ]]; then
      ended=1
      continue
    fi
    if (( !ended )) && [[ $w == -?* ]]; then
      if [[ $w == --* ]]; then
        name=${${w#--}%%=*}
        for (( k = 1; k < $#opts; k += 4 )); do
          if [[ $opts[k+2] == "$name" ]]; then
            seen+="$k "
            if [[ $opts[k] != f && $w != *=* ]]; then
              pending=$k
            fi
            break
          fi
        done
      else
        for (( j = 2; j <= $#w; j++ )); do
          for (( k = 1; k < $#opts; k += 4 )); do
            [[ $opts[k+1] == "$w[j]" ]] && break
          done
          (( k < $#opts )) || break
          seen+="$k "
          if [[ $opts[k] != f ]]; then
            if (( j == $#w )); then
              pending=$k
            fi
            break
          fi
        done
      fi
      continue
    fi
    if (( !ended && $#subs )); then
      for (( k = 1; k < $#subs; k += 2 )); do
        [[ $subs[k] == "$w" ]] && break
      done
      if (( k < $#subs )); then
        _@FN@_spec "$subs[k+1]"
        seen=' '
        npos=1
        continue
      fi
      if [[ $w == help ]]; then
        help=1
        continue
      fi
    fi
    if (( npos <= $#pos )); then
      if [[ $pos[npos] == *+ ]]; then
        list=1
      else
        (( npos++ ))
      fi
    fi
  done

  if (( pending )); then
    kind=$opts[pending]
  elif (( help )); then
    cands=(${shown:#help:*})
    _describe -t commands command cands
    return
  elif (( list )); then
    kind=${pos[npos]%+}
  elif (( !ended )) && [[ $PREFIX == --*=* ]]; then
    name=${${PREFIX#--}%%=*}
    for (( k = 1; k < $#opts; k += 4 )); do
      if [[ $opts[k+2] == "$name" ]]; then
        kind=$opts[k]
      fi
    done
    compset -P 1 '*='
  elif (( !ended )) && [[ $PREFIX == -* ]]; then
    for (( k = 1; k < $#opts; k += 4 )); do
      [[ $seen == *" $k "* ]] && continue
      [[ -n $opts[k+1] ]] && cands+=("-$opts[k+1]${opts[k+3]:+:$opts[k+3]}")
      [[ -n $opts[k+2] ]] && cands+=("--${opts[k+2]//:/\\:}${opts[k+3]:+:$opts[k+3]}")
    done
    _describe -t options option cands
    return
  elif (( !ended && $#subs )); then
    _describe -t commands command shown
    return
  elif (( npos <= $#pos )); then
    kind=${pos[npos]%+}
  fi
  if [[ $kind == p ]]; then
    _files
    return
  fi
  return 1
}

if [[ $zsh_eval_context[-1] == loadautofunc ]]; then
  _@FN@ "$@"
else
  compdef _@FN@ @PROGRAM@
fi
