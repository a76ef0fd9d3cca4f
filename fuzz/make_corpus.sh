#!/usr/bin/env bash
# Writes the seed corpus of every fuzz target into fuzz/corpus/, from the worked examples of
# the protocol. The files are committed; run this only to change the seeds. Pure bash, so it
# needs nothing the build does not.
set -euo pipefail
cd "$(dirname "$0")/corpus"

# Hex pairs (blanks allowed) as raw bytes into a file.
write() {
    local file=$1 hex=${2// /} out="" i
    for ((i = 0; i < ${#hex}; i += 2)); do out+="\\x${hex:i:2}"; done
    printf "$out" >"$file"
}

# A plain text into a file, without a newline.
text() { printf '%s' "$2" >"$1"; }

# Hex pairs with their checksum appended, as the central sends a frame.
frame() {
    local hex=${1// /} sum=0 i
    for ((i = 0; i < ${#hex}; i += 2)); do sum=$(((sum + 16#${hex:i:2}) & 255)); done
    printf '%s%02X' "$hex" "$sum"
}

repeat() {
    local out="" i
    for ((i = 0; i < $2; i++)); do out+=$1; done
    printf '%s' "$out"
}

# --- Frames --------------------------------------------------------------------------------

ev1="00 04 01 0A 12 34 56 10 30 00 15 11 17 11 01 01 01 A0 00 DC"
ev2="00 04 01 05 00 00 2A 08 05 09 01 03 18 30 0C 22 1A 00 AA 88"
ev3="00 04 01 50 00 00 00 23 59 59 31 12 17 13 00 00 00 27 CC 8A"
ev4="00 04 01 10 00 00 00 12 00 00 02 02 18 60 00 00 00 08 00 AB"
ev_door=$(frame "00 04 01 C0 12 34 56 10 30 00 15 11 17 27 00 00 00 00 FA")

remote_record="11ABCDEF0A1B0101010203 43415341 $(repeat 20 14) 000603 41424331323334"
finger_record="53000000 0014 0000000000 $(repeat 20 18) 001F00 $(repeat 20 7)"
password_record="73123456 0000 0039 000000 $(repeat 20 18) 001F00 $(repeat 20 7)"
visitor_record="30ABCDEF 5649 0000190F80 $(repeat 20 18) 5A0A0B $(repeat 20 7)"

clock=$(frame "00 0C 15 11 17 10 30 00")
clock_set=$(frame "00 0B")
count2=$(frame "00 07 00 02")
count1=$(frame "00 07 00 01")
record_remote=$(frame "00 46 $remote_record")
record_finger=$(frame "00 46 $finger_record")
registered=$(frame "00 43 00 00")
deleted=$(frame "00 43 04 00")
free_id=$(frame "00 3B 00 00 14")
biometry_full=$(frame "00 3B 00 FF FF")
receivers=$(frame "00 1D 00")
presented42=$(frame "00 2A 01 01 AB CD EF 0A 1B 00")
presented46=$(frame "00 2E 06 00 00 12 34 56 00")
capture_known=$(frame "00 39 00 00 00 12")
linked=$(frame "00 4A 00")
features=""
for ((i = 0; i < 165; i++)); do features+=$(printf '%02X' $((i * 7 & 255))); done
capture_template=$(frame "00 39 00 00 B5 00 01 00 $features")

# --- receive: [program length][program][bytes the central sends] ----------------------------
# Program steps: a read of N bytes is N-1 (N up to 176); B7 lets 1 s pass; B8 fires the
# reassembly timer; C0 the response timer; C8 the capture timer; D0 readClock, D1 sendClock,
# D2 readDevices, D3 requestFreeId, D4 registerDevice, D5 linkFingerprints, D6 updateReceivers,
# D7 deleteDevice; D9 closes a box, DA answers yes; E0 the central closes, E4 reconnects;
# F0-FF long reads.

mkdir -p receive
receive() {
    local file=$1 program=${2// /}
    write "receive/$file" "$(printf '%02X' $((${#program} / 2))) $program $3"
}
receive event_report_one_read "13" "$ev1"
receive event_report_split "06 0C" "$ev1"
receive two_reports_one_read "27" "$ev1 $ev2"
receive reports_byte_by_byte "$(repeat 00 20) 13" "$ev3 $ev4"
receive door_report "13" "$ev_door"
receive clock_read "D0 08" "$clock"
receive clock_set_then_timeout "D1 C0 D9" ""
receive clock_set "D1 02" "$clock_set"
receive device_list "D2 04 29 29" "$count2 $record_remote $record_finger"
receive device_list_joined "D2 58" "$count2 $record_remote $record_finger"
receive delete_confirmed "D7 DA 04 D9 04 29" "$deleted $count1 $record_remote"
receive register_and_free_id "D4 04 D3 05 D3 05" "$registered $free_id $biometry_full"
receive fingerprint_link "D5 63 49 AD AD AD 03" \
    "$capture_template $capture_template $capture_template $capture_template $linked"
receive capture_held_back "D5 06 B7" "${capture_known:0:12}00"
receive capture_already_registered "D5 06" "$capture_known"
receive capture_timeout "D5 C8" ""
receive garbage_then_report "31" "FF 04 43 39 00 12 04 00 46 2A 00 2E 0B 00 39 01 02 03 FE 7F 00 04 00 04 00 04 00 04 00 04 $ev1"
receive presented_devices "0A 09" "$presented42 $presented46"
receive peer_closes_mid_frame "09 E0" "$ev1"
receive reconnect_drops_waiting "09 E4 13" "$ev1 $ev2"
receive receiver_update "D6 03" "$receivers"
receive long_noise "F8" "$(repeat "00 04 39 43 46 FF 12 00" 128)"

# --- event_report: one received chunk ------------------------------------------------------

mkdir -p event_report
write event_report/report_device "$ev1"
write event_report/report_fingerprint "$ev2"
write event_report/report_key "$ev3"
write event_report/report_double_passage "$ev4"
write event_report/report_door "$ev_door"
write event_report/short_19 "$(printf '%s' "${ev1// /}" | cut -c1-38)"
write event_report/long_21 "$ev1 00"
write event_report/one_byte "04"
write event_report/over_capacity "$(repeat "00 04 01 0A" 501)"

# --- device_record: a record text, or 39 bytes and a case byte ------------------------------

mkdir -p device_record
text device_record/remote_control "${remote_record// /}"
text device_record/fingerprint "${finger_record// /}"
text device_record/password "${password_record// /}"
text device_record/visitor_card "${visitor_record// /}"
text device_record/lower_case "$(printf '%s' "${remote_record// /}" | tr 'A-F' 'a-f')"
text device_record/one_digit_short "$(printf '%s' "${remote_record// /}" | cut -c1-77)"
text device_record/brand_code "1F"
text device_record/not_hex "XYZ"
write device_record/bytes_remote "$remote_record 00"
write device_record/bytes_password_lower "$password_record 01"

# --- record_building: the registration form ------------------------------------------------
# Type, serial, counter, unit, block, group, receivers, label, brand, colour, plate; numbers as
# two bytes offset by one (0001 is 0), texts as a length byte and their bytes.

mkdir -p record_building
ascii() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }
form() {
    local file=$1
    write "record_building/$file" "$2 $(printf '%02X' ${#3})$(ascii "$3") \
        $(printf '%02X' ${#4})$(ascii "$4") $5 $(printf '%02X' ${#6})$(ascii "$6") $7 \
        $(printf '%02X' ${#8})$(ascii "$8")"
}
# The worked example: remote control 1ABCDEF, counter 0A1B, unit 101, block B, group 2,
# receivers 1 and 2, label CASA, FIAT, BRANCO, plate ABC1234.
form remote_control 0001 1ABCDEF 0A1B "0066 0002 0003 03" CASA "0007 0004" ABC1234
form fingerprint_id_20 0004 "" 20 "0001 0001 0001 00" "" "0020 0001" ""
form password_unit_57 0006 123456 "" "003A 001B 0010 FF" "PORTARIA" "0014 000C" "XYZ9876"
form visitor_card 0003 ABCDEF 5649 "2710 0100 0010 80" "VISITANTE 01" "001F 0010" ""
form zero_serial 0002 000 "" "0001 0001 0001 00" "" "0020 0001" ""
form type_outside_list 0007 ABCDEF 0000 "0001 0001 0001 00" "" "0020 0001" ""
form serial_too_long 0001 12345678 0A1B "0001 0001 0001 00" "" "0020 0001" ""
write record_building/label_above_latin1 \
    "0002 06$(ascii ABCDEF) 00 0001 0001 0001 00 03 41 F0 0101 42 0020 0001 00"

# --- registration: type, key, text for the edits, facility, card -----------------------------

mkdir -p registration
write registration/remote_control_wiegand "00 0061 09 $(ascii "casa a")E7E3 6F 03$(ascii 123) 05$(ascii 45678)"
write registration/outside_list "FF 0008 04 F000FF B5 DF F00100 03$(ascii 300) 05$(ascii 99999)"
write registration/fingerprint_decimal_keys "03 0066 02 $(ascii "zz") 00 03$(ascii 12a)"
write registration/long_numbers "05 0030 00 0C$(ascii 999999999999) 0C$(ascii 000000065536)"

# --- ip_address: the address field's text ---------------------------------------------------

# Texts for the address check only (IPInvalido): the target parses them and connects nowhere.
mkdir -p ip_address
n=0
for address in "192.168.0.10" "1.2.3.4" "255.255.255.255" "192.168.000.10" "192.168.00.10" \
    "1.2.3.0000" "0.1.2.3" "01.2.3.4" "1.02.3.4" "1.2.3.04" "256.1.1.1" "1.2.3.256" "1.2.3" \
    "1.2.3.4.5" ".1.2.3" "1.2.3." "1..2.3" "1234.1.1.1" "1.1234.1.1" " 1.2.3.4" "1.2.3.a" ""; do
    n=$((n + 1))
    text "ip_address/$(printf '%02d' $n)" "$address"
done
