// The built-in catalogue: every other language falls back to these texts, and
// its shape is the one every other catalogue must have.
import type { Catalogue } from '../types';

const fr = {
  auth_flow: {
    failed: "Impossible de confirmer la connexion. Veuillez réessayer.",
  },
  settings: {
    cancel: 'Annuler',
    confirm_reset_title: 'Confirmer la réinitialisation',
    confirm_reset_message:
      'Voulez-vous vraiment rétablir les valeurs par défaut de ces réglages ? Cette action est irréversible.',
    confirm_reset_button: 'Réinitialiser',
  },
  theme_tab: {
    title: 'Apparence et thèmes',
    theme: 'Thème',
    light: 'Clair',
    dark: 'Sombre',
    system: 'Système',
    edit: 'Modifier',
    duplicate: 'Dupliquer',
    delete: 'Supprimer',
    create_theme: 'Créer un thème',
    copy_suffix: 'copie',
    custom_suffix: 'personnalisé',
    window_transparency: 'Transparence des fenêtres',
    window_transparency_help:
      'Opacité de toutes les fenêtres de Vorn. Également réglable depuis le soleil du HUB.',
    transparent: 'Transparent',
    solid: 'Opaque',
    background_opacity: 'Opacité du fond',
    customize_colors: 'Personnaliser les couleurs',
    background: 'Fond',
    background_help: "Couleur de fond de l'application",
    background_solid: 'Fond opaque',
    background_solid_help: 'Couleur utilisée quand vous activez le fond opaque (raccourci)',
    text: 'Texte',
    text_help: 'Couleur principale du texte',
    preview_active: 'Mode aperçu actif - Les changements sont temporaires',
    new_theme_name: 'Nom du nouveau thème',
    save_changes: 'Enregistrer les modifications',
    create: 'Créer',
    save_as_new: 'Enregistrer comme nouveau',
    reset_styles: 'Réinitialiser les styles',
    reset_styles_help:
      'Retour au thème clair et aux fenêtres opaques. Vos thèmes personnalisés sont conservés.',
  },
  tabs: {},
  context: {},
  panel: {},
  windows: {
    listen_title: 'Écouter',
    ask_title: 'Demander',
    notes_title: 'Notes',
    setting_title: 'Réglages',
    practice_title: 'Entraînement',
    help_title: 'Aide',
    transparency_title: 'Transparence',
    signin_title: 'Connexion',
    permissions_title: 'Autorisations',
    update_title: 'Mise à jour',
    whatsnew_title: 'Nouveautés',
    notch_title: 'Notifications',
    detached_note_title: 'Note',
    hub_title: 'Barre de contrôle',
  },
  notes: {
    detached_error_title: 'Erreur',
    detached_missing_id: 'ID de note manquant',
  },
  listen: {
    resize_side_panel: 'Redimensionner le panneau latéral',
    resize_side_panel_hint: 'Faites glisser pour redimensionner le panneau latéral',
  },
  input: {},
  activity: {},
  shortcuts_tab: {},
  import: {},
  common: {
    move: 'Déplacer',
    save: 'Enregistrer',
    cancel: 'Annuler',
    ok: 'OK',
    close: 'Fermer',
    open: 'Ouvrir',
    delete: 'Supprimer',
    reload: 'Recharger',
    loading: 'Chargement…',
    resize: 'Redimensionner',
    not_available_yet: 'Pas encore disponible',
    not_available_yet_detail: "Cette fenêtre n'est pas encore disponible dans cette version de Vorn.",
  },
  toasts: {},
  context_manager: {},
  conversations: {},
  notes_automatic: {},
  ai_models: {},
  update_prompt: {},
  tutorial: {},
  errors: {
    openai_api_key_unauthorized: 'Clé OpenAI refusée',
    openai_access_forbidden: 'Accès à OpenAI refusé',
    claude_unauthorized: "L'authentification auprès de Claude a échoué. Veuillez réessayer.",
    claude_rate_limited:
      'Claude est temporairement limité en nombre de requêtes. Réessayez dans un instant.',
    claude_request_rejected: "Claude n'a pas pu traiter cette demande. Veuillez réessayer.",
    claude_unavailable: 'Claude est temporairement indisponible. Veuillez réessayer.',
    unauthorized: 'Votre session a expiré. Veuillez vous reconnecter.',
    network_unreachable:
      'Connexion impossible pour le moment. Vérifiez votre connexion internet.',
    text_send_failed: "Erreur lors de l'envoi du message.",
    listen_answer_error: "Une erreur s'est produite pendant la réponse.",
    listen_start_failed: "Impossible de démarrer l'écoute.",
    listen_system_audio_failed:
      "L'audio du système n'a pas pu démarrer. Vérifiez les autorisations puis réessayez.",
    listen_mic_capture_failed:
      "Impossible de démarrer le microphone. Vérifiez les autorisations puis réessayez.",
    listen_already_active: "L'écoute est déjà active.",
    listen_context_rejected:
      "Le serveur a refusé les réglages ou le contexte de l'écoute. Essayez avec moins de contexte ou moins de documents. Si le problème persiste, contactez le support.",
    listen_openai_unavailable:
      "Le service temps réel d'OpenAI rencontre des difficultés. Réessayez dans un instant.",
    listen_session_check_failed:
      "Impossible de vérifier votre session. Essayez de vous déconnecter puis de vous reconnecter.",
    listen_connection_failed:
      "Impossible de se connecter au service d'IA. Vérifiez votre connexion et réessayez.",
    user_network: 'Problème de connexion internet. Vérifiez votre connexion et réessayez.',
    user_permission:
      "Permission manquante. Veuillez autoriser l'application dans les réglages système.",
    user_audio: "Problème avec l'audio. Vérifiez que votre microphone fonctionne.",
    user_api: "Erreur de communication avec l'IA. Vérifiez votre clé API.",
    user_storage: "Problème de sauvegarde. Vérifiez l'espace disque disponible.",
    user_validation: 'Données invalides. Vérifiez votre saisie.',
    user_unknown: "Une erreur inattendue s'est produite.",
    boundary_title: "Oops! Quelque chose s'est mal passé",
    boundary_body:
      "Une erreur inattendue s'est produite. L'application a été redémarrée automatiquement.",
    boundary_reload: "Recharger l'application",
    boundary_restart: 'Redémarrer complètement',
    technical_details: 'Détails techniques',
    root_title: 'Un problème est survenu',
    root_body:
      'Cette fenêtre a rencontré une erreur inattendue. Un rechargement suffit généralement.',
    root_reload: 'Recharger',
    toast_reload: 'Recharger',
    toast_title: 'Erreur {{type}}',
    type_network: 'réseau',
    type_permission: 'de permission',
    type_audio: 'audio',
    type_api: 'API',
    type_storage: 'de stockage',
    type_validation: 'de validation',
    type_unknown: 'inconnue',
  },
  help: {},
  training: {},
  cursor_private: {},
} satisfies Catalogue;

/** The shape every catalogue has: the same namespaces and keys as French. */
export type CatalogueTexts = typeof fr;

export default fr;
