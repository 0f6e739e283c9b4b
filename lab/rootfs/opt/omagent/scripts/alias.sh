#!/bin/sh
# The cloud agents' alias script stands outside the system: the lab's notes its argument count and
# words, one a line, so that a scenario sees whether a name with blanks arrived as one word.
{
    echo "alias.sh $#"
    for word in "$@"; do echo "alias.sh word: $word"; done
} >>/lab/log/standins
