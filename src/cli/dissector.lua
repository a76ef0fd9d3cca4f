-- The dissector's code. The tables `T` above it are generated from Brevast's command table
-- and code tables; what follows mirrors Brevast's reassembler and decoders and changes only
-- with them.

local brevast = Proto("brevast", "Brevast (central Tervane IP)")
local band, rshift = bit32.band, bit32.rshift

-- --- Fields ---------------------------------------------------------------------------

local F = {
    comando = ProtoField.uint8("brevast.comando", "Comando", base.HEX),
    nome = ProtoField.string("brevast.nome", "Nome"),
    checksum = ProtoField.uint8("brevast.checksum", "Checksum", base.HEX),
    checksum_ok = ProtoField.bool("brevast.checksum_ok", "Checksum correto"),
    descartado = ProtoField.string("brevast.descartado", "Descartado"),
}
local fieldList = { F.comando, F.nome, F.checksum, F.checksum_ok, F.descartado }
for _, answerField in ipairs(T.ANSWER_FIELDS) do
    local key, kind = answerField[1], answerField[2]
    local abbrev = "brevast." .. key
    if kind == "uint" then
        F[key] = ProtoField.uint32(abbrev, key, base.DEC)
    elseif kind == "bool" then
        F[key] = ProtoField.bool(abbrev, key)
    else
        F[key] = ProtoField.string(abbrev, key)
    end
    fieldList[#fieldList + 1] = F[key]
end
local function textFields(prefix, keys)
    local fields = {}
    for i, key in ipairs(keys) do
        fields[i] = ProtoField.string("brevast." .. prefix .. "." .. key, key)
        fieldList[#fieldList + 1] = fields[i]
    end
    return fields
end
local eventFields = textFields("evento", T.EVENT_KEYS)
local recordFields = textFields("registro", T.RECORD_KEYS)
brevast.fields = fieldList

local badChecksum = ProtoExpert.new("brevast.checksum_errado", "Checksum errado",
    expert.group.CHECKSUM, expert.severity.WARN)
local givenUp = ProtoExpert.new("brevast.bytes_descartados", "Bytes descartados",
    expert.group.PROTOCOL, expert.severity.WARN)
brevast.experts = { badChecksum, givenUp }

-- --- Texts as Brevast writes them --------------------------------------------------------

local function hex2(byte)
    return string.format("%02X", byte)
end

local function decimal(value, digits)
    return string.format("%0" .. (digits or 1) .. "d", value)
end

-- Latin-1 codes as UTF-8, control characters written as \xNN as brevast-cli writes them (a
-- text in Wireshark cannot hold a NUL).
local function latin1(codes)
    local out = {}
    for _, code in ipairs(codes) do
        if code < 0x20 or (code >= 0x7F and code <= 0x9F) then
            out[#out + 1] = string.format("\\x%02X", code)
        elseif code < 0x80 then
            out[#out + 1] = string.char(code)
        else
            out[#out + 1] = string.char(0xC0 + rshift(code, 6), 0x80 + band(code, 0x3F))
        end
    end
    return table.concat(out)
end

-- A frame's bytes by offset (b[0] is offset 0), and its items: two hex digits each, the
-- empty text past the end.
local function bytesOf(tvb)
    local raw = tvb:raw()
    local b = {}
    for k = 1, #raw do
        b[k - 1] = raw:byte(k)
    end
    return b, #raw
end
local function itemsOf(b, n)
    local function item(k)
        if k < n then
            return hex2(b[k])
        end
        return ""
    end
    local function join(first, last)
        local out = {}
        for k = first, last do
            out[#out + 1] = item(k)
        end
        return table.concat(out)
    end
    return item, join
end

-- --- Event reports ---------------------------------------------------------------------

-- The nine texts, in the order of T.EVENT_KEYS.
local function decodeEvent(b, n)
    local item, join = itemsOf(b, n)
    local kind = rshift(b[3], 4)
    local credential = band(b[3], 0xF)
    local receiver = rshift(b[13], 4)
    local flags = b[17]

    local frame = item(2) .. " " .. join(3, 18)
    local tipo = T.EVENT_NAMES[kind]
    local serial
    if T.TYPES_WITH.serial[kind] then
        if receiver == 1 then
            serial = item(3):sub(2) .. join(4, 6)
        elseif receiver == 3 and credential == 5 then
            tipo = tipo .. " (BM)"
            serial = decimal(b[5] * 256 + b[6], 4)
        elseif receiver == 3 and credential == 7 then
            tipo = tipo .. " (SN)"
            serial = join(4, 6)
        else
            serial = join(4, 6)
        end
    else
        serial = T.NO_VALUE
    end

    local dataHora = item(10) .. "/" .. item(11) .. "/" .. item(12) .. " " .. item(7) .. ":" ..
        item(8) .. ":" .. item(9)

    local disp = T.NO_VALUE
    if T.TYPES_WITH.device[kind] then
        disp = (T.RECEIVER_NAMES[receiver] or T.UNKNOWN_RECEIVER) .. " " ..
            decimal(band(b[13], 0xF) + 1)
    end

    local unid, bloco = T.NO_VALUE, T.NO_VALUE
    if T.TYPES_WITH.unit[kind] then
        unid = decimal(b[14] * 100 + b[15])
        if b[16] <= 25 then
            bloco = "Bloco " .. string.char(65 + b[16])
        else
            bloco = "Bloco " .. decimal(b[16] - 25)
        end
    end

    local saida = T.NO_VALUE
    if T.TYPES_WITH.output[kind] then
        saida = "Saída " .. decimal(band(rshift(flags, 4), 3) + 1)
    end
    if kind == 5 then
        saida = saida .. " | Tecla " .. decimal(band(flags, 7) + 1)
    end

    local bat = T.NO_VALUE
    if T.TYPES_WITH.battery[kind] and (receiver == 1 or receiver == 2) then
        bat = band(flags, 0x80) == 0 and "Bateria OK" or "Bateria FRACA"
    end

    if kind == 1 and band(flags, 0x08) ~= 0 then
        tipo = "Dupla passagem"
    end
    if n > 18 then
        for _, m in ipairs(T.EVENT_MODIFIERS) do
            if m[1] == kind and m[2] == b[18] then
                tipo = m[3] and m[4] or tipo .. m[4]
                break
            end
        end
    end
    return { frame, tipo, serial, dataHora, disp, unid, bloco, saida, bat }
end

-- --- Device records --------------------------------------------------------------------

local function deleteKey(record)
    local first = record:sub(1, 1)
    local key
    if first == "5" then
        key = "53000000" .. record:sub(9, 12)
    elseif first == "7" then
        key = "73" .. record:sub(3, 8) .. "0000" .. record:sub(13, 16)
    else
        key = record:sub(1, 8)
    end
    return key .. string.rep("0", #record - #key)
end

-- The record text (78 hex digits) and its texts, in the order of T.RECORD_KEYS.
local function decodeRecord(record)
    local function at(offset)
        return record:sub(2 * offset + 1, 2 * offset + 2)
    end
    local function value(offset)
        return tonumber(at(offset), 16)
    end
    local function text(offset, count)
        local codes = {}
        for k = offset, offset + count - 1 do
            codes[#codes + 1] = value(k)
        end
        return latin1(codes)
    end

    local kind = tonumber(record:sub(1, 1), 16)
    local tipo = T.RECORD_TYPES[kind] or T.UNKNOWN_RECORD_TYPE
    if kind == 3 and at(4) .. at(5) == T.VISITOR_COUNTER then
        tipo = T.VISITOR_CARD
    end

    local digits = at(1) .. at(2) .. at(3)
    local serial, conta = digits, T.NO_VALUE
    if kind == 1 then
        serial = record:sub(2, 2) .. digits
        conta = at(4) .. at(5)
    elseif kind == 5 then
        serial = T.NO_VALUE
        conta = decimal(tonumber(at(4) .. at(5), 16), 4)
    end

    local block = value(8)
    local bloco = block <= 25 and string.char(65 + block) or decimal(block - 25)

    local hab = {}
    for r = 1, 8 do
        if band(rshift(value(10), r - 1), 1) == 1 then
            hab[#hab + 1] = decimal(r) .. " "
        end
    end

    local state = value(29)
    local bat = T.NO_VALUE
    if kind == 1 or kind == 2 then
        bat = decimal(band(state, 0xF))
    end

    local brand = value(30)
    local veiculo = T.BRANDS[brand] or T.OTHER_BRAND
    if brand ~= T.NO_VEHICLE then
        veiculo = veiculo .. " | " .. (T.COLORS[value(31)] or T.OTHER_COLOR) .. " | " ..
            text(32, 7)
    end

    return { record, tipo, serial, conta, decimal(value(6) * 100 + value(7)), bloco,
        decimal(value(9)), table.concat(hab), text(11, 18), decimal(band(rshift(state, 4), 7)),
        bat, veiculo, deleteKey(record) }
end

-- --- Answers, by the dispatch rule of their row -------------------------------------------

local function addTexts(tree, tvb, fields, texts)
    for i, field in ipairs(fields) do
        tree:add(field, tvb(), texts[i])
    end
end

local function addRecord(tree, tvb, b, n, first)
    local item, join = itemsOf(b, n)
    addTexts(tree, tvb, recordFields, decodeRecord(join(first, first + T.RECORD_BYTES - 1)))
end

local function addStatus(tree, tvb, row, b, n)
    local messages = T.STATUS[row.rule]
    local message = messages[b[n - 2]] or messages.other
    if message then
        tree:add(F.mensagem, tvb(), message)
    end
    return message
end

-- What each answer adds to the tree; the summary it returns goes to the Info column.
local answers = {
    EventReport = function(tree, tvb, row, b, n)
        local texts = decodeEvent(b, n)
        addTexts(tree, tvb, eventFields, texts)
        return texts[2] .. " | " .. texts[3]
    end,
    DeviceRecord = function(tree, tvb, row, b, n)
        addRecord(tree, tvb, b, n, 2)
    end,
    Clock = function(tree, tvb, row, b, n)
        local item = itemsOf(b, n)
        local text = item(2) .. "/" .. item(3) .. "/" .. item(4) .. " " .. item(5) .. ":" ..
            item(6) .. ":" .. item(7)
        tree:add(F.dataHora, tvb(), text)
        return text
    end,
    DeviceCount = function(tree, tvb, row, b, n)
        tree:add(F.quantidade, tvb(2, 2), b[2] * 256 + b[3])
    end,
    Status = addStatus,
    FreeId = function(tree, tvb, row, b, n)
        if b[3] == 0xFF and b[4] == 0xFF then
            tree:add(F.mensagem, tvb(), T.BIOMETRY_FULL)
            return T.BIOMETRY_FULL
        end
        tree:add(F.contadorId, tvb(3, 2), decimal(b[3] * 256 + b[4]))
    end,
    Presented = function(tree, tvb, row, b, n)
        local item, join = itemsOf(b, n)
        local index = T.PRESENTED[row.rule][b[2]]
        if not index then
            tree:add(F.ignorado, tvb(), true)
            return
        end
        tree:add(F.tipoIndice, tvb(2, 1), index)
        tree:add(F.tipo, tvb(2, 1), T.DEVICE_TYPES[index])
        if row.rule == "PresentedDevice46" then
            tree:add(F.serial, tvb(), join(5, 7))
            return
        end
        local serial = join(4, 6)
        if item(2) == "01" then
            serial = item(3):sub(2) .. serial
        end
        tree:add(F.serial, tvb(), serial)
        tree:add(F.contadorId, tvb(7, 2), join(7, 8))
    end,
    Capture = function(tree, tvb, row, b, n)
        local item, join = itemsOf(b, n)
        if n == T.CAPTURE_SHORT then
            local text = T.ALREADY_REGISTERED .. decimal(b[4] * 256 + b[5], 4)
            tree:add(F.captura, tvb(), "registrada")
            tree:add(F.mensagem, tvb(), text)
            return text
        end
        tree:add(F.captura, tvb(), "modelo")
        tree:add(F.modelo, tvb(4, T.TEMPLATE_BYTES), join(4, 3 + T.TEMPLATE_BYTES))
    end,
}

-- --- Cutting the central's stream as Brevast's reassembler does -------------------------

local function answerRow(code, item2)
    for _, row in ipairs(T.ANSWERS[code] or {}) do
        if item2 == nil or row.sub == nil or row.sub == item2 then
            return row
        end
    end
end

-- The row a whole frame is the answer of: its command byte, its length, its sub-command.
local function dispatchRow(b, n)
    if n < 2 then
        return nil
    end
    local row = answerRow(b[1], n > 2 and b[2] or nil)
    if row then
        for _, length in ipairs(row.lengths) do
            if length == n then
                return row
            end
        end
    end
end

local noLengths = {}
-- s: the bytes as a string; at: a 0-based offset with `rest` bytes from it.
local function lengthsAt(s, at, rest)
    local row = answerRow(s:byte(at + 2), rest > 2 and s:byte(at + 3) or nil)
    return row and row.lengths or noLengths
end

-- The longest length whose last byte is the sum of the bytes before it (0 for none), and
-- whether some length is longer than the bytes present.
local function examine(s, at, rest, lengths)
    local sum, summed, longest = 0, 0, 0
    for _, length in ipairs(lengths) do
        if length > rest then
            return longest, true
        end
        while summed + 1 < length do
            sum = (sum + s:byte(at + summed + 1)) % 256
            summed = summed + 1
        end
        if s:byte(at + length) == sum then
            longest = length
        end
    end
    return longest, false
end

-- Runs of bytes given up one after the other are one item, with the reason of the first.
local function dropper(items)
    local run = { length = 0 }
    function run.add(at, count, reason)
        if run.length > 0 and run.at + run.length ~= at then
            run.flush()
        end
        if run.length == 0 then
            run.at, run.reason = at, reason
        end
        run.length = run.length + count
    end
    function run.flush()
        if run.length > 0 then
            items[#items + 1] = { at = run.at, length = run.length, reason = run.reason }
            run.length = 0
        end
    end
    return run
end

-- Cuts frames from offset `first` up to `last` (exclusive); returns the bytes used up.
local function cut(s, first, last, stale, items, run)
    local used = 0
    while first + used < last do
        local at = first + used
        local rest = last - at
        if rest < 2 then
            if not stale then
                break
            end
            run.add(at, 1, "idle")
            used = used + 1
        else
            local lengths = lengthsAt(s, at, rest)
            if #lengths == 0 then
                run.add(at, 1, "unknown")
                used = used + 1
            else
                local longest, pending = examine(s, at, rest, lengths)
                local take
                if pending and not stale then
                    -- A shorter answer is taken early only when nothing follows it.
                    if longest ~= rest then
                        break
                    end
                    take = rest
                elseif longest == 0 then
                    run.add(at, 1, pending and "idle" or "checksum")
                    used = used + 1
                else
                    take = longest
                end
                if take then
                    run.flush()
                    items[#items + 1] = { at = at, length = take, frame = true }
                    used = used + take
                end
            end
        end
    end
    return used
end

local function isExactAnswer(s, at, n)
    if n < 2 then
        return false
    end
    for _, length in ipairs(lengthsAt(s, at, n)) do
        if length == n then
            return true
        end
    end
    return false
end

-- Cuts, holds back what may still grow into a frame and bounds what waits.
local function cutAndBound(s, first, last, items)
    local run = dropper(items)
    local used = cut(s, first, last, false, items, run)
    if last - first - used > T.MAX_WAITING then
        run.add(first + used, last - first - used - T.MAX_WAITING, "bound")
        used = last - first - T.MAX_WAITING
    end
    run.flush()
    return last - first - used
end

-- One segment from the central, after the bytes that waited (the first `waited` of the
-- reassembled data `s`). Returns the items found, by offset, and updates the direction's
-- state: when its last byte came, what waits, and a lone answer held back.
local function reassemble(s, waited, now, state)
    local items = {}
    local total = #s
    local start = 0
    if waited > 0 and now - state.last >= T.QUIET_LIMIT_MS then
        -- What waited has had its time: what can still be cut from it is, the rest goes.
        if state.held == waited then
            items[#items + 1] = { at = 0, length = waited, frame = true }
        else
            local run = dropper(items)
            cut(s, 0, waited, true, items, run)
            run.flush()
        end
        state.held = nil
        start, waited = waited, 0
    end
    state.last = now
    if waited == 0 then
        local n = total - start
        if isExactAnswer(s, start, n) then
            -- A short capture answer whose sum does not hold may be the start of the long one.
            local code = s:byte(start + 2)
            local sum = 0
            for k = start + 1, total - 1 do
                sum = (sum + s:byte(k)) % 256
            end
            if code == T.CAPTURE_CODE and n == T.CAPTURE_SHORT and s:byte(total) ~= sum then
                state.held = n
                state.waiting = n
            else
                items[#items + 1] = { at = start, length = n, frame = true }
                state.waiting = 0
            end
        else
            state.waiting = cutAndBound(s, start, total, items)
        end
    else
        state.held = nil
        state.waiting = cutAndBound(s, 0, total, items)
    end
    local byOffset = {}
    for _, item in ipairs(items) do
        byOffset[item.at] = item
    end
    return byOffset
end

-- --- Requests ---------------------------------------------------------------------------

local function requestRow(code, item2)
    local request = T.REQUESTS[code]
    if not request then
        return nil
    end
    for _, row in ipairs(request.rows) do
        if row.sub == nil or row.sub == item2 then
            return row
        end
    end
end

-- The next request: noise up to the next 0x00 is given up, a 0x00 that starts no request
-- is the record prompt, a request is as long as its command's requests.
local function cutRequest(tvb, offset)
    local rest = tvb:len() - offset
    if tvb(offset, 1):uint() ~= 0 then
        local count = 1
        while count < rest and tvb(offset + count, 1):uint() ~= 0 do
            count = count + 1
        end
        return { length = count, reason = "unknown" }
    end
    local request = rest >= 2 and T.REQUESTS[tvb(offset + 1, 1):uint()]
    if not request then
        return { length = 1, prompt = true }
    end
    if rest < request.length then
        return { length = request.length, incomplete = true }
    end
    return { length = request.length, frame = true }
end

-- --- The tree ---------------------------------------------------------------------------

local streamField = Field.new("tcp.stream")
local segmentField = Field.new("tcp.len")
local seqField = Field.new("tcp.seq")

-- Per segment of the central (by frame number): what was cut from it, by its place in the
-- stream (sequence numbers), and where what it had not seen before starts.
local cutByFrame = {}
-- Per stream: where the bytes not cut yet start, when the central's last byte came, what
-- waits, a lone answer held back.
local states = {}

function brevast.init()
    cutByFrame = {}
    states = {}
end

local function summarize(pinfo, text)
    if pinfo.private.brevast_pdus then
        pinfo.cols.info:append(", " .. text)
    else
        pinfo.cols.info:set(text)
        pinfo.private.brevast_pdus = "1"
    end
end

local function addChecksum(tree, tvb, b, n)
    local sum = 0
    for k = 0, n - 2 do
        sum = (sum + b[k]) % 256
    end
    tree:add(F.checksum, tvb(n - 1, 1))
    local ok = tree:add(F.checksum_ok, tvb(n - 1, 1), sum == b[n - 1])
    if sum ~= b[n - 1] then
        ok:add_proto_expert_info(badChecksum, "Checksum errado: esperado " .. hex2(sum))
    end
end

local function addGivenUp(tvb, pinfo, tree, reason)
    local text = T.REASONS[reason]
    local subtree = tree:add(brevast, tvb(), "Brevast, descartado: " .. text)
    subtree:add(F.descartado, tvb(), text)
    subtree:add_proto_expert_info(givenUp, "Bytes descartados: " .. text)
    summarize(pinfo, "descartado (" .. text .. ")")
end

local function addFrame(tvb, pinfo, tree, row, fromCentral)
    local b, n = bytesOf(tvb)
    local subtree = tree:add(brevast, tvb(), "Brevast, " .. (row and row.name or "?"))
    if n >= 2 then
        subtree:add(F.comando, tvb(1, 1))
    end
    if row then
        subtree:add(F.nome, tvb(), row.name)
    end
    if n >= 2 then
        addChecksum(subtree, tvb, b, n)
    end
    local summary
    if fromCentral and row then
        summary = answers[row.decoder](subtree, tvb, row, b, n)
    elseif row and row.record then
        addRecord(subtree, tvb, b, n, 3)
    end
    summarize(pinfo, (row and row.name or "?") .. (summary and (": " .. summary) or ""))
end

local current
-- Where the data handed over starts in the stream: TCP may hand over again bytes cut before.
local handedFrom = 0

local function answerLength(tvb, pinfo, offset)
    local found = cutByFrame[pinfo.number]
    local at = handedFrom + offset
    current = found and found.items[at]
    if current then
        return current.length
    end
    if found and at < found.from then
        current = { length = found.from - at, shown = true }
        return current.length
    end
    if pinfo.can_desegment > 0 then
        return 0 -- waits for the next segment
    end
    current = { length = tvb:len() - offset, incomplete = true }
    return current.length
end

-- Bytes of no frame: the start of one waiting for its rest, or bytes given up.
local function addNoFrame(tvb, pinfo, tree)
    if current.incomplete then
        tree:add(brevast, tvb(), "Brevast, bytes à espera do resto do frame")
    else
        addGivenUp(tvb, pinfo, tree, current.reason)
    end
end

local function dissectAnswer(tvb, pinfo, tree)
    if current.shown then
        return tvb:len() -- shown with the segment that brought it
    end
    if current.frame then
        local b, n = bytesOf(tvb)
        addFrame(tvb, pinfo, tree, dispatchRow(b, n), true)
    else
        addNoFrame(tvb, pinfo, tree)
    end
    return tvb:len()
end

local function requestLength(tvb, pinfo, offset)
    current = cutRequest(tvb, offset)
    if current.incomplete and pinfo.can_desegment > 0 then
        return 0
    end
    return current.incomplete and tvb:len() - offset or current.length
end

local function dissectRequest(tvb, pinfo, tree)
    if current.frame then
        addFrame(tvb, pinfo, tree, requestRow(tvb(1, 1):uint(), tvb:len() > 2 and
            tvb(2, 1):uint() or nil), false)
    elseif current.prompt then
        tree:add(brevast, tvb(), "Brevast, " .. T.PROMPT_NAME):add(F.nome, tvb(), T.PROMPT_NAME)
        summarize(pinfo, T.PROMPT_NAME)
    else
        addNoFrame(tvb, pinfo, tree)
    end
    return tvb:len()
end

function brevast.dissector(tvb, pinfo, tree)
    pinfo.cols.protocol = "Brevast"
    local fromCentral = pinfo.src_port == pinfo.match_uint
    if not fromCentral then
        dissect_tcp_pdus(tvb, tree, 1, requestLength, dissectRequest)
        return tvb:len()
    end
    -- The data handed over ends with this segment.
    local segment = segmentField() and segmentField().value or tvb:len()
    local segmentFrom = seqField() and seqField().value or 0
    handedFrom = segmentFrom + segment - tvb:len()
    if not cutByFrame[pinfo.number] then
        local key = tostring(streamField() and streamField().value or 0)
        local state = states[key] or { last = 0, waiting = 0 }
        states[key] = state
        if not state.cut or state.cut < handedFrom or state.cut > segmentFrom then
            -- The stream's first segment, or bytes missing from the capture: the
            -- reassembly starts over from what TCP hands over.
            state.cut, state.held = handedFrom, nil
        end
        local from = state.cut
        local now = math.floor(pinfo.abs_ts * 1000)
        local byOffset = reassemble(tvb:raw(from - handedFrom), segmentFrom - from, now, state)
        local items = {}
        for offset, item in pairs(byOffset) do
            items[from + offset] = item
        end
        state.cut = segmentFrom + segment - state.waiting
        cutByFrame[pinfo.number] = { items = items, from = from }
    end
    dissect_tcp_pdus(tvb, tree, 1, answerLength, dissectAnswer)
    return tvb:len()
end

local tcpPort = DissectorTable.get("tcp.port")
tcpPort:add(T.PORT, brevast)
-- Offered in "Decode As..." for a central on another port.
if tcpPort.add_for_decode_as then
    tcpPort:add_for_decode_as(brevast)
end
