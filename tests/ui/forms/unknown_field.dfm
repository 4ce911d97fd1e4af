object Probe: TUnknownField
  object Button2: TButton
  end
end
