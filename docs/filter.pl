#!/usr/bin/perl
# Doxygen's input filter for the headers: shows declarations as a user reads
# them. A template parameter that only picks an overload (`class =
# std::enable_if_t<...>` or `std::enable_if_t<...> = 0`) is left out of the
# signature; the overload's /// comment says what it takes. The line breaks
# of what is left out are kept, so that warnings point at the right lines.
use strict;
use warnings;

local $/;
my $text = <>;
my $args = qr/(<(?:[^<>]++|(?-1))*>)/;
$text =~ s{,\s*(?:(?:class|typename)\s*=\s*std::enable_if_t\s*$args|std::enable_if_t\s*$args\s*=\s*0)}
          {"\n" x (() = $& =~ /\n/g)}ge;
print $text;
