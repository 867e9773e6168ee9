# Bash completion for @PROGRAM@, generated from its command declarations.

# Sets the caller's subs, shown, opts and pos to the data of command $1.
_@FN@_spec() {
  case $1 in
  # @SPECS@: the case of each command, numbered as in the tree
  esac
}

_@FN@() {
  local -a words=() subs=() shown=() opts=() pos=() cands=()
  local cur w name kind='' value prefix='' i j k last glue=0 joined=0
  local ended=0 list=0 help=0 pending='' npos=0 seen=' '
  # Bash splits "--name=value" at "=": join the pieces again.
  for ((i = 1; i <= COMP_CWORD; i++)); do
    w=${COMP_WORDS[i]}
    last=$((${#words[@]} - 1))
    if ((glue)); then
      words[last]+=$w
      glue=0
      joined=1
    elif [[ $w == = ]] && ((last >= 0)) && [[ ${words[last]} == --?* && ${words[last]} != *=* ]]; then
      words[last]+='='
      glue=1
      joined=1
    else
      words+=("$w")
      joined=0
    fi
  done
  cur=${words[${#words[@]} - 1]}
  _@FN@_spec 0
  for w in "${words[@]:0:${#words[@]} - 1}"; do
    if [[ -n $pending ]]; then
      pending=
      continue
    fi
    ((list)) && continue
    if ((help)); then
      for ((k = 0; k < ${#subs[@]}; k += 2)); do
        if [[ ${subs[k]} == "$w" ]]; then
          _@FN@_spec "${subs[k + 1]}"
          break
        fi
      done
      continue
    fi
    if ((!ended)) && [[ $w == -- ]]; then
      ended=1
      continue
    fi
    if ((!ended)) && [[ $w == -?* ]]; then
      if [[ $w == --* ]]; then
        name=${w#--}
        name=${name%%=*}
        for ((k = 0; k < ${#opts[@]}; k += 3)); do
          if [[ ${opts[k + 2]} == "$name" ]]; then
            seen+="$k "
            if [[ ${opts[k]} != f && $w != *=* ]]; then
              pending=$k
            fi
            break
          fi
        done
      else
        for ((j = 1; j < ${#w}; j++)); do
          for ((k = 0; k < ${#opts[@]}; k += 3)); do
            [[ ${opts[k + 1]} == "${w:j:1}" ]] && break
          done
          ((k < ${#opts[@]})) || break
          seen+="$k "
          if [[ ${opts[k]} != f ]]; then
            if ((j + 1 == ${#w})); then
              pending=$k
            fi
            break
          fi
        done
      fi
      continue
    fi
    if ((!ended && ${#subs[@]})); then
      for ((k = 0; k < ${#subs[@]}; k += 2)); do
        [[ ${subs[k]} == "$w" ]] && break
      done
      if ((k < ${#subs[@]})); then
        _@FN@_spec "${subs[k + 1]}"
        seen=' '
        npos=0
        continue
      fi
      if [[ $w == help ]]; then
        help=1
        continue
      fi
    fi
    if ((npos < ${#pos[@]})); then
      if [[ ${pos[npos]} == *+ ]]; then
        list=1
      else
        npos=$((npos + 1))
      fi
    fi
  done

  if [[ -n $pending ]]; then
    kind=${opts[pending]}
    value=$cur
  elif ((help)); then
    for w in "${shown[@]}"; do
      [[ $w == help ]] || cands+=("$w")
    done
  elif ((list)); then
    kind=${pos[npos]%+}
    value=$cur
  elif ((!ended)) && [[ $cur == --*=* ]]; then
    name=${cur#--}
    name=${name%%=*}
    for ((k = 0; k < ${#opts[@]}; k += 3)); do
      if [[ ${opts[k + 2]} == "$name" ]]; then
        kind=${opts[k]}
      fi
    done
    value=${cur#*=}
    if ((!joined)); then
      prefix=${cur%%=*}=
    fi
  elif ((!ended)) && [[ $cur == -* ]]; then
    for ((k = 0; k < ${#opts[@]}; k += 3)); do
      [[ $seen == *" $k "* ]] && continue
      [[ -n ${opts[k + 1]} ]] && cands+=("-${opts[k + 1]}")
      [[ -n ${opts[k + 2]} ]] && cands+=("--${opts[k + 2]}")
    done
  elif ((!ended && ${#subs[@]})); then
    cands=("${shown[@]}")
  elif ((npos < ${#pos[@]})); then
    kind=${pos[npos]%+}
    value=$cur
  fi

  COMPREPLY=()
  if [[ $kind == p ]]; then
    compopt -o filenames 2>/dev/null
    while IFS= read -r w; do
      COMPREPLY+=("$prefix$w")
    done < <(compgen -f -- "$value")
  else
    for w in "${cands[@]}"; do
      [[ $w == "$cur"* ]] && COMPREPLY+=("$w")
    done
  fi
  return 0
}

complete -F _@FN@ @PROGRAM@
